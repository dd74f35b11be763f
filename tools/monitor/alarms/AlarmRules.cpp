/*
 * Reads a YAML rules file into a flat list of rules, or into one error with a line number. The
 * text goes from the file through the YAML parser, then down the document: stations, each
 * station's list, each rule, and last the parameters its kind takes. The helpers throw at the
 * first fault they meet, and one place catches it, so a caller gets either every rule or none.
 * Keys are checked against a fixed list at each level, which makes a misspelt key an error instead
 * of a setting silently ignored.
 */
#include "AlarmRules.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <fstream>
#include <map>
#include <set>

#include <yaml-cpp/yaml.h>

#include "Records.h"

namespace alarms {
namespace {

constexpr std::size_t largestFile = 1 << 20;

// A fault found while walking the document; readRules turns it into a RulesError.
struct Refused {
    int line;
    std::string reason;
};

// yaml-cpp counts lines from 0 and marks a node without a position with -1. The result counts from
// 1, and 0 means no line is known.
int lineOf(const YAML::Node& node)
{
    return node.Mark().line >= 0 ? node.Mark().line + 1 : 0;
}

// Does not return, so callers go straight on to use what they have just checked, as in `return *v`
// after the test.
[[noreturn]] void refuse(const YAML::Node& node, std::string reason)
{
    throw Refused{lineOf(node), std::move(reason)};
}

std::string inQuotes(std::string_view s)
{
    return "'" + std::string(s) + "'";
}

std::optional<double> parseNumber(std::string_view s)
{
    // std::from_chars takes a minus sign but no plus, so "+5" is read as "5".
    if (!s.empty() && s.front() == '+')
        s.remove_prefix(1);
    double v = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    // The whole text has to be the number: "5x" stops early and is refused. from_chars also
    // accepts "inf" and "nan", which the last test turns away, so no limit in a rule is ever
    // infinite or NaN.
    if (s.empty() || ec != std::errc() || end != s.data() + s.size() || !std::isfinite(v))
        return std::nullopt;
    return v;
}

// A list, a mapping, a key left without a value and an empty text are all refused, so the string
// returned is never empty.
std::string scalar(const YAML::Node& node, std::string_view key)
{
    if (!node.IsScalar() || node.Scalar().empty())
        refuse(node, inQuotes(key) + " needs a single value");
    return node.Scalar();
}

double number(const YAML::Node& node, std::string_view key)
{
    const auto v = parseNumber(scalar(node, key));
    if (!v)
        refuse(node, inQuotes(key) + " needs a number, not " + inQuotes(node.Scalar()));
    return *v;
}

double duration(const YAML::Node& node, std::string_view key)
{
    const std::string text = scalar(node, key);
    const auto v = parseDuration(text);
    if (!v)
        refuse(node, inQuotes(key) + " needs a time such as 90s, 5m or 1h, not " + inQuotes(text));
    return *v;
}

// The keys of a mapping, each once, each one of `allowed`.
std::map<std::string, YAML::Node> keysOf(const YAML::Node& map, std::string_view what,
                                         std::initializer_list<std::string_view> allowed)
{
    if (!map.IsMap())
        refuse(map, std::string(what) + " needs keys and values");
    std::map<std::string, YAML::Node> keys;
    for (const auto& entry : map) {
        // A key that is itself a list or mapping becomes the empty string, which is in none of the
        // allowed lists, so it is refused below as unknown.
        const std::string key = entry.first.IsScalar() ? entry.first.Scalar() : std::string();
        bool known = false;
        for (const auto a : allowed)
            known = known || key == a;
        if (!known) {
            std::string list;
            for (const auto a : allowed)
                list += (list.empty() ? "" : ", ") + std::string(a);
            refuse(entry.first, "unknown key " + inQuotes(key) + " in " + std::string(what) + " (known: " + list + ")");
        }
        // yaml-cpp hands over a repeated key as two entries. emplace does not replace the first,
        // and its false result shows the repetition.
        if (!keys.emplace(key, entry.second).second)
            refuse(entry.first, inQuotes(key) + " given twice in " + std::string(what));
    }
    return keys;
}

// The pointer leads into `keys` and is good only as long as that map lives; null means the key was
// not given.
const YAML::Node* find(const std::map<std::string, YAML::Node>& keys, const std::string& key)
{
    const auto it = keys.find(key);
    return it == keys.end() ? nullptr : &it->second;
}

// A missing key has no line of its own, so the error carries the line of `owner`, the mapping that
// should hold it.
const YAML::Node& required(const std::map<std::string, YAML::Node>& keys, const YAML::Node& owner,
                           const std::string& key, std::string_view kind)
{
    const YAML::Node* n = find(keys, key);
    if (!n)
        refuse(owner, std::string(kind) + " needs " + inQuotes(key));
    return *n;
}

// kindOf finds a kind only if it is listed here, so a new Kind has to be added to this array as
// well as to kindName and readParameters.
constexpr Kind allKinds[] = {Kind::stale, Kind::above, Kind::below, Kind::deviation, Kind::missing, Kind::rate};

std::optional<Kind> kindOf(std::string_view name)
{
    for (const Kind k : allKinds)
        if (kindName(k) == name)
            return k;
    return std::nullopt;
}

void readParameters(Rule& rule, const YAML::Node& node)
{
    const std::string kind(kindName(rule.kind));
    std::map<std::string, YAML::Node> keys;
    switch (rule.kind) {
    case Kind::stale:
        if (node.IsNull()) { // "- stale:" alone: the default
            rule.intervals = 3;
            return;
        }
        keys = keysOf(node, kind, {"intervals", "after", "for", "keep_firing_for"});
        if (find(keys, "intervals") && find(keys, "after"))
            refuse(node, "stale takes either 'intervals' or 'after', not both");
        // With `after` given, `intervals` stays at 0, which marks the fixed time as the one that
        // counts: {after: 5m} gives afterSeconds 300 and intervals 0.
        if (const YAML::Node* n = find(keys, "after")) {
            rule.afterSeconds = duration(*n, "after");
            if (rule.afterSeconds <= 0)
                refuse(*n, "'after' needs a time above zero");
        } else {
            rule.intervals = 3;
            if (const YAML::Node* i = find(keys, "intervals"))
                rule.intervals = number(*i, "intervals");
            if (rule.intervals <= 0)
                refuse(node, "'intervals' needs a number above zero");
        }
        break;
    case Kind::above:
    case Kind::below: {
        keys = keysOf(node, kind, {"column", "value", "for", "clear", "keep_firing_for"});
        rule.column = scalar(required(keys, node, "column", kind), "column");
        rule.value = number(required(keys, node, "value", kind), "value");
        // Without `clear` the alarm clears at the limit itself.
        rule.clear = rule.value;
        if (const YAML::Node* n = find(keys, "clear")) {
            rule.clear = number(*n, "clear");
            // The clearing level has to lie on the good side of the limit or on it. For above with
            // value 350, clear 345 passes and 355 is refused; for below with value 20, clear 25
            // passes and 15 is refused.
            if (rule.kind == Kind::above ? rule.clear > rule.value : rule.clear < rule.value)
                refuse(*n, std::string("'clear' must be ") + (rule.kind == Kind::above ? "at or below" : "at or above") +
                               " the value for " + kind);
        }
        break;
    }
    case Kind::deviation:
        keys = keysOf(node, kind, {"column", "from", "by", "for", "keep_firing_for"});
        rule.column = scalar(required(keys, node, "column", kind), "column");
        rule.from = scalar(required(keys, node, "from", kind), "from");
        rule.by = number(required(keys, node, "by", kind), "by");
        if (rule.by < 0)
            refuse(*find(keys, "by"), "'by' cannot be below zero");
        // A column measured against itself would always differ by 0, so the rule could never tell
        // anything.
        if (rule.from == rule.column)
            refuse(node, "'column' and 'from' name the same column");
        break;
    case Kind::missing: {
        keys = keysOf(node, kind, {"column", "records", "for", "keep_firing_for"});
        rule.column = scalar(required(keys, node, "column", kind), "column");
        rule.records = 3;
        if (const YAML::Node* n = find(keys, "records")) {
            const double r = number(*n, "records");
            // Checked as a double before the cast: 2.5 fails the floor test, and the upper bound
            // keeps the number well inside an int. "3.0" passes as 3.
            if (r < 1 || r > 1e6 || r != std::floor(r))
                refuse(*n, "'records' needs a whole number from 1");
            rule.records = static_cast<int>(r);
        }
        break;
    }
    case Kind::rate:
        keys = keysOf(node, kind, {"column", "per_minute", "for", "keep_firing_for"});
        rule.column = scalar(required(keys, node, "column", kind), "column");
        rule.perMinute = number(required(keys, node, "per_minute", kind), "per_minute");
        if (rule.perMinute <= 0)
            refuse(*find(keys, "per_minute"), "'per_minute' needs a number above zero");
        break;
    }
    // Every kind: how long beyond before it fires, how long it keeps firing once back.
    if (const YAML::Node* n = find(keys, "for"))
        rule.forSeconds = duration(*n, "for");
    if (const YAML::Node* n = find(keys, "keep_firing_for"))
        rule.keepFiringSeconds = duration(*n, "keep_firing_for");
}

Rule readRule(const std::string& station, const YAML::Node& node)
{
    if (!node.IsMap())
        refuse(node, "a rule needs keys and values, as '- stale: {intervals: 3}'");
    Rule rule;
    rule.station = station;
    rule.line = lineOf(node);
    std::optional<YAML::Node> kindNode; // a handle: the iterator's entry does not outlive the loop
    std::string kindKey;
    // Name and kind may come in either order. The kind's node is only remembered here and read
    // after the loop, so a rule without a kind is refused before any parameter is looked at.
    for (const auto& entry : node) {
        const std::string key = entry.first.IsScalar() ? entry.first.Scalar() : std::string();
        if (key == "name") {
            // An empty name can stand for "not given yet" because scalar() refuses an empty one.
            if (!rule.name.empty())
                refuse(entry.first, "'name' given twice");
            rule.name = scalar(entry.second, "name");
            if (!monitor::validStationName(rule.name))
                refuse(entry.second, "the name " + inQuotes(rule.name) +
                                         " goes into topics: letters, digits, '.', '_', '-', at most 64");
        } else if (const auto kind = kindOf(key)) {
            if (kindNode)
                refuse(entry.first, "a rule has one kind, this one " + inQuotes(kindKey) + " and " + inQuotes(key));
            kindNode = entry.second;
            kindKey = key;
            rule.kind = *kind;
        } else {
            refuse(entry.first, "unknown key " + inQuotes(key) +
                                    " in a rule (known: name, stale, above, below, deviation, missing, rate)");
        }
    }
    if (!kindNode)
        refuse(node, "the rule names no kind (stale, above, below, deviation, missing, rate)");
    readParameters(rule, *kindNode);
    // Two unnamed rules of one kind under the same station therefore get the same name, and
    // readDocument refuses the second.
    if (rule.name.empty())
        rule.name = kindName(rule.kind);
    return rule;
}

std::vector<Rule> readDocument(const YAML::Node& root)
{
    if (!root.IsDefined() || root.IsNull())
        throw Refused{1, "the file holds no rules: it begins with 'stations:'"};
    const auto top = keysOf(root, "the file", {"stations"});
    const YAML::Node& stations = required(top, root, "stations", "the file");
    if (stations.IsNull())
        return {};
    if (!stations.IsMap())
        refuse(stations, "'stations' needs station names (or \"*\") with their rules");
    // Never grows past maxRules. The size check below relies on that, as its unsigned subtraction
    // must not wrap: with 9990 rules read, a list of 10 still fits and one of 11 is refused.
    std::vector<Rule> rules;
    std::set<std::string> seenStations;
    for (const auto& entry : stations) {
        const std::string station = entry.first.IsScalar() ? entry.first.Scalar() : std::string();
        if (station != "*" && !monitor::validStationName(station))
            refuse(entry.first, "not a station name: " + inQuotes(station) + " (\"*\" for every station)");
        if (!seenStations.insert(station).second)
            refuse(entry.first, "station " + inQuotes(station) + " given twice");
        // A station without rules is allowed, but it has been entered in `seenStations`, so naming
        // it again is still an error.
        if (entry.second.IsNull())
            continue;
        if (!entry.second.IsSequence())
            refuse(entry.second, "the rules of " + inQuotes(station) + " are a list: each begins with '- '");
        // Counted before a rule is read: a list named again and again through aliases
        // would otherwise become millions of rules from a small file.
        if (entry.second.size() > maxRules - rules.size())
            refuse(entry.first, "more than " + std::to_string(maxRules) + " rules in all (aliases counted as often as " +
                                    "they are used); a rules file holds at most " + std::to_string(maxRules));
        // Names are unique within one station's list only; "*" and lab1 may both have a rule
        // called hot. The number kept is the line of the name's first use, for the message.
        std::map<std::string, int> names;
        for (const auto& item : entry.second) {
            Rule rule = readRule(station, item);
            const auto [it, fresh] = names.emplace(rule.name, rule.line);
            if (!fresh)
                throw Refused{rule.line, "the name " + inQuotes(rule.name) + " is used twice for " + inQuotes(station) +
                                             " (first on line " + std::to_string(it->second) +
                                             "); give one of them another 'name'"};
            rules.push_back(std::move(rule));
        }
    }
    return rules;
}

} // namespace

// The one spelling of each kind: kindOf matches the file's keys against it, and unnamed rules take
// it as their name. The views point to literals and stay good for the whole run.
std::string_view kindName(Kind kind)
{
    switch (kind) {
    case Kind::stale: return "stale";
    case Kind::above: return "above";
    case Kind::below: return "below";
    case Kind::deviation: return "deviation";
    case Kind::missing: return "missing";
    case Kind::rate: return "rate";
    }
    return "stale";
}

std::string RulesError::text() const
{
    return line > 0 ? "line " + std::to_string(line) + ": " + reason : reason;
}

std::optional<double> parseDuration(std::string_view text)
{
    if (text.size() < 2)
        return std::nullopt;
    double unit = 0;
    switch (text.back()) {
    case 's': unit = 1; break;
    case 'm': unit = 60; break;
    case 'h': unit = 3600; break;
    default: return std::nullopt;
    }
    // The bound of 1e7 applies to the number before its unit: "1.5h" gives 1.5 * 3600 = 5400
    // seconds, and "10000000h" is the longest time in hours. A bare "90" has already been refused,
    // as its last character is no unit.
    const auto v = parseNumber(text.substr(0, text.size() - 1));
    if (!v || *v < 0 || *v > 1e7)
        return std::nullopt;
    return *v * unit;
}

RulesResult readRules(std::string_view yaml)
{
    // Refused is no std::exception and is caught by its own type. The document is walked inside
    // the same try as the parsing, so yaml-cpp exceptions thrown during the walk also become a
    // RulesError.
    try {
        return readDocument(YAML::Load(std::string(yaml)));
    } catch (const Refused& r) {
        return RulesError{r.line, r.reason};
    } catch (const YAML::Exception& e) {
        // `msg` is used instead of what(), whose text already contains the position and would give
        // the line twice.
        return RulesError{e.mark.line >= 0 ? e.mark.line + 1 : 0, "not YAML: " + e.msg};
    } catch (const std::bad_alloc&) {
        return RulesError{0, "the file cannot be read within this machine's memory"};
    }
}

RulesResult readRulesFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return RulesError{0, "cannot read " + path + ": " + std::strerror(errno)};
    // One byte more than allowed is asked for, so a file of exactly 1048576 bytes passes and a
    // longer one shows itself without being read to its end.
    std::string text(largestFile + 1, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    // A file shorter than the buffer ends in eof and fail, which is the normal case here, so only
    // bad() counts as a read error. gcount() then tells how much of the buffer was filled.
    if (in.bad())
        return RulesError{0, "cannot read " + path};
    text.resize(static_cast<std::size_t>(in.gcount()));
    if (text.size() > largestFile)
        return RulesError{0, path + " is larger than a rules file can be (1 MiB)"};
    return readRules(text);
}

} // namespace alarms
