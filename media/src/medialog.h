// The media library's logging category "quorvin.media". The library links
// no Qt, so it keeps its own small category that follows the same
// QT_LOGGING_RULES as the rest of the suite (for example
// "quorvin.media.debug=true" or "quorvin.*.warning=false"); lines go to
// standard error.
#pragma once

enum class TMediaLogLevel { Debug, Info, Warning };

// Whether lines of this level are written (read once from the rules).
bool MediaLogEnabled(TMediaLogLevel level);
// printf-style; a line ends by itself.
void MediaLog(TMediaLogLevel level, const char *format, ...) __attribute__((format(printf, 2, 3)));

#define MW_WARNING(...) MediaLog(TMediaLogLevel::Warning, __VA_ARGS__)
#define MW_DEBUG(...) MediaLog(TMediaLogLevel::Debug, __VA_ARGS__)

// For tests: how a rule text switches a level of the category.
bool MediaLogRuleEnables(const char *rules, TMediaLogLevel level);
