// Build-time generator of the language string tables.
//
//   langgen OUTDIR ENUFILE TABLE.tbl...
//
// For each table file it writes OUTDIR/<stem>_strings.h and .cpp (the
// string variables, their registry entries and the plain reload routines),
// then OUTDIR/allstringtables.cpp (the registry of every table) and the
// English language file ENUFILE, which holds every key with its default.
// Keys must be unique without regard to letter case, since language files
// match them that way; a clash stops the build.

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

// One text of a table. Parse keeps entries in file order, and that order carries through to the
// registry and the English file.
struct Entry {
    std::string key;  // empty for a keyless text
    // An array element is recognised later by the '[' in this name, which no plain identifier can
    // hold.
    std::string var;  // C++ name: the key, or NAME[n] for array elements
    // The text with its escapes resolved; an array element that gets no @n line keeps it empty.
    std::string text;
    bool isConst = false;
};

// A run of entries sharing one registry table and one reload routine. The name becomes part of
// global function names, so it must be unique across all the tables of a run.
struct Section {
    std::string name;
    std::string reload;
    // When set, only the declaration of the reload routine is generated; its body has to be
    // written by hand.
    bool manual = false;
    std::vector<Entry> entries;
    struct Array {
        std::string name;
        std::string keyPrefix;
        // Elements run from 1 to count; the generated C++ array has one more, for the unused
        // element 0.
        int count = 0;
    };
    std::vector<Array> arrays;
};

struct TableFile {
    std::string path;
    // Names the two output files, so two tables of one run must not share it.
    std::string stem;
    std::vector<Section> sections;
};

[[noreturn]] void Fail(const std::string &where, int line, const std::string &what)
{
    std::cerr << where << ":" << line << ": error: " << what << "\n";
    std::exit(1);
}

// The casts to unsigned char matter: the cctype functions are undefined for the negative values a
// plain char can have. An empty string is refused, which is how Parse notices a missing word.
bool IsIdent(const std::string &s)
{
    if (s.empty() || !(std::isalpha(static_cast<unsigned char>(s[0])) || s[0] == '_'))
        return false;
    for (char c : s)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_'))
            return false;
    return true;
}

// Reads `"text"` at pos, with \" and \\ escapes; the rest of the line must be empty.
std::string ReadQuoted(const std::string &line, size_t pos, const std::string &file, int ln)
{
    while (pos < line.size() && line[pos] == ' ')
        ++pos;
    if (pos >= line.size() || line[pos] != '"')
        Fail(file, ln, "expected a quoted text");
    std::string out;
    size_t i = pos + 1;
    for (;; ++i) {
        if (i >= line.size())
            Fail(file, ln, "unterminated text");
        const char c = line[i];
        if (static_cast<unsigned char>(c) >= 0x80 || c < 0x20)
            Fail(file, ln, "texts are printable ASCII");
        if (c == '\\') {
            // A lone backslash is refused rather than copied, so a sequence such as \n cannot slip
            // in as two characters.
            if (i + 1 >= line.size() || (line[i + 1] != '"' && line[i + 1] != '\\'))
                Fail(file, ln, "only \\\" and \\\\ are escapes");
            out += line[++i];
            continue;
        }
        if (c == '"')
            break;
        out += c;
    }
    // Here i is the index of the closing quote; only blanks and a carriage return may follow it.
    for (size_t j = i + 1; j < line.size(); ++j)
        if (line[j] != ' ' && line[j] != '\r')
            Fail(file, ln, "text after the closing quote");
    return out;
}

// Reads a table line by line; the first word picks the kind of line. The words section, array and
// const are therefore not available as keys. The first error stops the run.
TableFile Parse(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        Fail(path, 0, "cannot open");
    TableFile tf;
    tf.path = path;
    tf.stem = std::filesystem::path(path).stem().string();
    std::string line;
    int ln = 0;
    // The array that @n lines fill. It points into a vector that may move its elements when it
    // grows, so it is cleared or set anew each time a section or an array is added.
    Section::Array *array = nullptr;
    while (std::getline(in, line)) {
        ++ln;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream words(line);
        std::string first;
        words >> first;
        if (first == "section") {
            Section s;
            std::string flag;
            words >> s.name >> s.reload >> flag;
            // An unknown flag is an error, since a misspelt "manual" would otherwise produce a
            // second body for a routine written by hand.
            if (!IsIdent(s.name) || !IsIdent(s.reload) || (!flag.empty() && flag != "manual"))
                Fail(path, ln, "section NAME ReloadRoutine [manual]");
            s.manual = flag == "manual";
            tf.sections.push_back(s);
            array = nullptr;
            continue;
        }
        if (tf.sections.empty())
            Fail(path, ln, "entry before the first section");
        Section &sec = tf.sections.back();
        if (first == "array") {
            Section::Array a;
            words >> a.name >> a.keyPrefix >> a.count;
            // A missing or non-numeric count reads as 0 and is refused here with the others.
            if (!IsIdent(a.name) || !IsIdent(a.keyPrefix) || a.count <= 0 || a.count > 10000)
                Fail(path, ln, "array NAME KEYPREFIX COUNT");
            sec.arrays.push_back(a);
            array = &sec.arrays.back();
            // All elements are entered at once, so each key exists in index order even if no @n
            // line follows. "array Days Day 7" gives the keys Day1 to Day7 for the variables
            // Days[1] to Days[7].
            for (int n = 1; n <= a.count; ++n)
                sec.entries.push_back(
                    {a.keyPrefix + std::to_string(n), a.name + "[" + std::to_string(n) + "]", "", false});
            continue;
        }
        if (first[0] == '@') {
            if (!array)
                Fail(path, ln, "@n outside an array");
            const int n = std::atoi(first.c_str() + 1);
            if (n < 1 || n > array->count)
                Fail(path, ln, "array index out of range");
            const std::string var = array->name + "[" + std::to_string(n) + "]";
            // The text goes into the entry made by the array line, so @n lines may come in any
            // order, and a repeated one replaces the earlier text.
            for (Entry &e : sec.entries)
                if (e.var == var)
                    e.text = ReadQuoted(line, line.find(first) + first.size(), path, ln);
            continue;
        }
        // Any other entry closes the array: an @n line after it is an error. Comments and empty
        // lines do not close it.
        array = nullptr;
        if (first == "const") {
            std::string name;
            words >> name;
            if (!IsIdent(name))
                Fail(path, ln, "const NAME \"text\"");
            // The search starts behind the keyword, so that a short name is not found inside it:
            // in "const t" the name t is found at 6, not at 4 within "const".
            const size_t at = line.find(name, line.find("const") + 5) + name.size();
            sec.entries.push_back({"", name, ReadQuoted(line, at, path, ln), true});
            continue;
        }
        if (!IsIdent(first))
            Fail(path, ln, "a key is an identifier");
        // The quoted text is looked for right after the key's length, so a key has to start in the
        // first column; an indented line fails there.
        sec.entries.push_back({first, first, ReadQuoted(line, first.size(), path, ln), false});
    }
    return tf;
}

// Quotes and backslashes are the only characters to escape, because ReadQuoted has refused control
// characters and non-ASCII bytes.
std::string CppString(const std::string &text)
{
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    return out + "\"";
}

std::string Lower(std::string s)
{
    for (char &c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Writes only when the content changed, so that an unchanged table does not
// rebuild everything that includes its header.
void WriteFile(const std::filesystem::path &p, const std::string &content)
{
    {
        // The inner block closes the old file before it is replaced below.
        std::ifstream old(p, std::ios::binary);
        if (old) {
            std::stringstream ss;
            ss << old.rdbuf();
            if (ss.str() == content)
                return;
        }
    }
    // The content goes to a neighbouring file first and is then renamed over the target, so a run
    // broken off while writing leaves the previous output whole. The stream must be closed before
    // the rename, hence the block.
    const std::filesystem::path tmp = p.string() + ".tmp";
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        out << content;
        if (!out)
            Fail(p.string(), 0, "cannot write");
    }
    std::filesystem::rename(tmp, p);
}

// Builds header and source side by side in memory and writes them at the end. For each section the
// arrays come first, then the single variables, then the registry entries, which take the
// addresses of both.
void Generate(const TableFile &tf, const std::filesystem::path &outDir)
{
    std::ostringstream h, c;
    h << "#pragma once\n// Generated by langgen from " << tf.stem << ".tbl; edit the table, not this file.\n"
      << "#include \"langstrings.h\"\n\n";
    c << "// Generated by langgen from " << tf.stem << ".tbl; edit the table, not this file.\n"
      << "#include \"" << tf.stem << "_strings.h\"\n\n";
    for (const Section &s : tf.sections) {
        h << "// ---- " << s.name << " ----\n";
        for (const Section::Array &a : s.arrays) {
            h << "// " << a.name << "[1.." << a.count << "], keys " << a.keyPrefix
              << "1 ...; element 0 is unused.\n"
              << "extern QString " << a.name << "[" << a.count + 1 << "];\n"
              << "constexpr int " << a.name << "Count = " << a.count << ";\n";
            // The empty first element shifts the texts so that the index in C++ equals the number
            // in the key.
            c << "QString " << a.name << "[" << a.count + 1 << "] = {\n    QString(),\n";
            for (int n = 1; n <= a.count; ++n) {
                const std::string var = a.name + "[" + std::to_string(n) + "]";
                for (const Entry &e : s.entries)
                    if (e.var == var)
                        c << "    QStringLiteral(" << CppString(e.text) << "),\n";
            }
            c << "};\n";
        }
        for (const Entry &e : s.entries) {
            // Array elements were defined with their array above.
            if (e.var.find('[') != std::string::npos)
                continue;
            if (e.isConst) {
                h << "extern const QString " << e.var << ";\n";
                // A const at namespace scope would be local to its source file; the extern
                // declaration in the header, which the source includes first, makes it visible to
                // others.
                c << "const QString " << e.var << " = QStringLiteral(" << CppString(e.text) << ");\n";
            } else {
                h << "extern QString " << e.var << ";\n";
                c << "QString " << e.var << " = QStringLiteral(" << CppString(e.text) << ");\n";
            }
        }
        h << "// The keys, variables and English defaults of the " << s.name << " table, in reload order.\n"
          << "const TLangStringTable &" << s.name << "StringTable();\n"
          << "// Takes each text of the table from the loaded language file by its key.\n"
          << "void " << s.reload << "();\n\n";
        c << "\nstatic const TLangStringEntry k" << s.name << "Entries[] = {\n";
        // Constants have no key and cannot be reloaded, so they stay out of the registry.
        for (const Entry &e : s.entries)
            if (!e.isConst)
                c << "    {" << CppString(e.key) << ", &" << e.var << ", " << CppString(e.text) << "},\n";
        c << "};\n\nconst TLangStringTable &" << s.name << "StringTable()\n{\n"
          << "    static const TLangStringTable table{" << CppString(s.name) << ", k" << s.name
          << "Entries,\n"
          << "        int(sizeof(k" << s.name << "Entries) / sizeof(k" << s.name << "Entries[0]))};\n"
          << "    return table;\n}\n\n";
        if (!s.manual)
            c << "void " << s.reload << "()\n{\n    ReloadStringTable(" << s.name << "StringTable());\n}\n\n";
    }
    WriteFile(outDir / (tf.stem + "_strings.h"), h.str());
    WriteFile(outDir / (tf.stem + "_strings.cpp"), c.str());
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc < 4) {
        std::cerr << "usage: langgen OUTDIR ENUFILE TABLE.tbl...\n";
        return 2;
    }
    const std::filesystem::path outDir = argv[1];
    std::filesystem::create_directories(outDir);
    // All tables are parsed and checked before the first file is written, so a bad line or a clash
    // leaves the earlier outputs as they were.
    std::vector<TableFile> tables;
    std::map<std::string, std::string> seen;  // lower-case key or name -> where
    for (int i = 3; i < argc; ++i) {
        tables.push_back(Parse(argv[i]));
        for (const Section &s : tables.back().sections)
            for (const Entry &e : s.entries) {
                // Keys are compared in lower case, so "Day3" from an array clashes with a key
                // "day3" in another table. Constants are compared exactly, and the blank in their
                // prefix keeps them apart from keys, which cannot contain one.
                const std::string id = e.isConst ? "const " + e.var : Lower(e.key);
                // On a clash emplace keeps the first entry, so the message can name the place that
                // had the key before.
                auto [it, fresh] = seen.emplace(id, tables.back().stem + "/" + s.name);
                if (!fresh)
                    Fail(argv[i], 0,
                         "duplicate key " + (e.isConst ? e.var : e.key) + " (also in " + it->second + ")");
            }
    }
    std::ostringstream all, enu;
    all << "// Generated by langgen: the registry of every string table.\n";
    for (const TableFile &tf : tables) {
        Generate(tf, outDir);
        all << "#include \"" << tf.stem << "_strings.h\"\n";
    }
    all << "\nconst QList<const TLangStringTable *> &AllStringTables()\n{\n"
        << "    static const QList<const TLangStringTable *> tables{\n";
    // UTF-8 with its byte-order mark and CR LF lines, the form every reader
    // of language files recognises.
    enu << "\xEF\xBB\xBF";
    for (const TableFile &tf : tables)
        for (const Section &s : tf.sections) {
            all << "        &" << s.name << "StringTable(),\n";
            // Texts go out without quotes or escapes; one line per key is enough because no text
            // can contain a line break.
            for (const Entry &e : s.entries)
                if (!e.isConst)
                    enu << e.key << "=" << e.text << "\r\n";
        }
    all << "    };\n    return tables;\n}\n";
    WriteFile(outDir / "allstringtables.cpp", all.str());
    // This path is used as given, not below OUTDIR, and its folder must already exist.
    WriteFile(argv[2], enu.str());
    return 0;
}
