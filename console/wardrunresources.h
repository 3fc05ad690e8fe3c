#pragma once
// Names of the console's ring sounds (Sound folder of the program) and call
// pictures (Ani folder), as the build's resource tool writes them and the
// console looks them up. Header only: the tool needs nothing else of the
// console.

// Ring sounds.
inline constexpr const char *WardrunSound_CallBusy = "CallBusy.wav";  // outgoing dial: destination busy
inline constexpr const char *WardrunSound_CallFailed =
    "CallFailed.wav";  // outgoing dial or its second stage failed
inline constexpr const char *WardrunSound_Calling = "Calling.wav";  // outgoing call rings at the called party
inline constexpr const char *WardrunSound_BeCall = "BeCall.wav";    // incoming call rings at the console
// Call pictures.
inline constexpr const char *WardrunPicture_Talk = "talk.png";        // the call is in talk
inline constexpr const char *WardrunPicture_Calling = "calling.png";  // an outgoing call is ringing
inline constexpr const char *WardrunPicture_BeCall = "becall.png";    // an incoming call is ringing
