/*
 * Writes printf-style messages to stderr when the rules in QT_LOGGING_RULES leave their level on.
 * MediaLog asks MediaLogEnabled, which evaluates the rules once per level through
 * MediaLogRuleEnables and keeps the answers for the life of the process. Later changes to the
 * environment variable therefore have no effect.
 */
#include "medialog.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

constexpr std::string_view kCategory = "quorvin.media";

std::string_view LevelName(TMediaLogLevel level)
{
    switch (level) {
    case TMediaLogLevel::Debug:
        return "debug";
    case TMediaLogLevel::Info:
        return "info";
    case TMediaLogLevel::Warning:
        break;
    }
    return "warning";
}

std::string_view Trim(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    // Rules are split at newlines, so a carriage return may be left at the end.
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

// A category pattern as the rules write it: a name with one '*' at its
// start, its end or both, or none.
bool PatternMatches(std::string_view pattern, std::string_view name)
{
    // A lone "*" counts as head with an empty remainder, which every name ends with. "*.media"
    // compares the last six characters with ".media".
    const bool head = !pattern.empty() && pattern.front() == '*';
    if (head)
        pattern.remove_prefix(1);
    const bool tail = !pattern.empty() && pattern.back() == '*';
    if (tail)
        pattern.remove_suffix(1);
    if (head && tail)
        return name.find(pattern) != std::string_view::npos;
    if (head)
        return name.size() >= pattern.size() && name.substr(name.size() - pattern.size()) == pattern;
    if (tail)
        return name.substr(0, pattern.size()) == pattern;
    return name == pattern;
}

}  // namespace

// Rules are read left to right, and those without '=' or with a value other than true or false are
// skipped. With "*=false;*.warning=true" the first rule turns each level off; the second is
// reduced to "*" for Warning and turns it on again, while for Debug and Info its pattern is
// emptied and they stay off.
bool MediaLogRuleEnables(const char *rules, TMediaLogLevel level)
{
    // Like the suite's Qt categories: every level is on until a rule says
    // otherwise; the last matching rule wins.
    bool on = true;
    std::string_view rest = rules ? rules : "";
    while (!rest.empty()) {
        const size_t end = rest.find_first_of(";\n");
        std::string_view rule = Trim(rest.substr(0, end));
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        const size_t eq = rule.find('=');
        if (eq == std::string_view::npos)
            continue;
        std::string_view pattern = Trim(rule.substr(0, eq));
        const std::string_view value = Trim(rule.substr(eq + 1));
        if (value != "true" && value != "false")
            continue;
        // "category.level" applies to that level only, "category" to all.
        for (std::string_view l : {"debug", "info", "warning", "critical"}) {
            if (pattern.size() > l.size() + 1 && pattern.substr(pattern.size() - l.size()) == l &&
                pattern[pattern.size() - l.size() - 1] == '.') {
                if (l != LevelName(level))
                    pattern = {};
                else
                    pattern.remove_suffix(l.size() + 1);
                break;
            }
        }
        if (!pattern.empty() && PatternMatches(pattern, kCategory))
            on = value == "true";
    }
    return on;
}

bool MediaLogEnabled(TMediaLogLevel level)
{
    // Must be initialised before the three flags below, which read it; an unset variable gives
    // null, and so every level on.
    static const char *rules = std::getenv("QT_LOGGING_RULES");
    static const bool debug = MediaLogRuleEnables(rules, TMediaLogLevel::Debug);
    static const bool info = MediaLogRuleEnables(rules, TMediaLogLevel::Info);
    static const bool warning = MediaLogRuleEnables(rules, TMediaLogLevel::Warning);
    switch (level) {
    case TMediaLogLevel::Debug:
        return debug;
    case TMediaLogLevel::Info:
        return info;
    case TMediaLogLevel::Warning:
        break;
    }
    return warning;
}

void MediaLog(TMediaLogLevel level, const char *format, ...)
{
    if (!MediaLogEnabled(level))
        return;
    char text[1024];
    va_list args;
    va_start(args, format);
    // Longer messages are cut to 1023 characters and still terminated.
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    std::fprintf(stderr, "%.*s: %.*s: %s\n", int(kCategory.size()), kCategory.data(),
                 int(LevelName(level).size()), LevelName(level).data(), text);
}
