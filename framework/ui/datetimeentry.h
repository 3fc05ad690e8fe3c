#pragma once
// Typing into the date and time editors (QDateTimeEdit and its kinds) of
// every window, the way a date picker of a desktop business program takes
// it:
//
// - A digit always goes into one whole section: with no selection into the
//   section at the cursor (after a click, say), with the whole text or
//   several sections selected (Ctrl+A) into the first of them. Further
//   digits fill that section, and Qt moves on when it is full.
// - An empty editor (the special value text shown at the minimum, the
//   framework's convention for "no date") starts from today, midnight, at
//   its first section, so the first digit begins the date.
// - A separator typed right after a section filled itself up is taken as
//   confirming that move, not as the end of the next section.
// - The calendar of an empty editor opens at today's month, not at the
//   minimum's.
//
// The display formats stay the editors' own; the framework's editors use
// the regional formats (QtDateTimeFormat of FormatSettings()).
//
// One application-wide event filter does it; TBaseForm and the application
// module install it, and calling it again changes nothing.

class QDateTimeEdit;

void InstallDateTimeEntry();

// The editor shows its special value text, the framework's empty date.
bool DateTimeEditIsEmpty(const QDateTimeEdit *edit);
