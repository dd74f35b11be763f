/*
 * Models the unit behind the line. command() takes one received text, brings the simulation up to
 * that moment with advanceTo(), then works through the words in order, changing settings or adding
 * to the reply. The caller supplies the time in simulated seconds, and the oven moves only inside
 * advanceTo(). Parameters keep their number for the model and their text for listings and the
 * saved state. stateText() writes that state as commands and loadState() replays it through
 * command(), so whatever is saved must be something command() understands. Module lines wait in
 * pending_ until a query collects them.
 */
#include "Unit.h"

#include "Format.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace kx350 {

namespace {

constexpr long kMemoryCapacity = 8192;

// The views point into s, which has to outlive them. Control characters separate words just as
// blanks do; the unsigned cast keeps bytes from 128 up out of that range where char is signed.
std::vector<std::string_view> tokens(std::string_view s)
{
    std::vector<std::string_view> out;
    std::size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && static_cast<unsigned char>(s[i]) <= 32)
            ++i;
        std::size_t j = i;
        while (j < s.size() && static_cast<unsigned char>(s[j]) > 32)
            ++j;
        if (j > i)
            out.push_back(s.substr(i, j - i));
        i = j;
    }
    return out;
}

// "k1" … "k4" (also "K4", as the operators type it): selects a measuring channel.
int channelSelector(std::string_view t)
{
    if (t.size() == 2 && (t[0] == 'k' || t[0] == 'K') && t[1] >= '1' && t[1] <= '4')
        return t[1] - '1';
    return -1;
}

// Case matters: S_D sets kd_, S_d sets low_. A new word here also needs its branch in command(),
// without which its value would be read and dropped.
const std::string_view kValueKeywords[] = {"S_P", "S_I", "S_D", "S_d", "S_u", "S_X", "S_C",
                                           "T_",  "TIME", "M_SP", "M_S", "CTRL"};
const std::string_view kPlainKeywords[] = {"SAVEP",  "CLR_S",   "CLR_MEM",
                                           "MEM_ON", "MEM_OFF", "ZERO"};

// Words with "?" count too, so in "S_P ?DAT" the query is not swallowed as a value: S_P is marked
// bad and ?DAT is still answered.
bool isKeyword(std::string_view t)
{
    if (channelSelector(t) >= 0 || t.find('?') != std::string_view::npos)
        return true;
    for (auto k : kValueKeywords)
        if (t == k)
            return true;
    for (auto k : kPlainKeywords)
        if (t == k)
            return true;
    return false;
}

bool isClockKeyword(std::string_view k) { return k == "TIME" || k == "M_SP" || k == "M_S"; }

} // namespace

Unit::Unit(const UnitConfig& config)
    : config_(config), oven_(config.ambient), rng_(config.seed), clockBase_(config.initialClock)
{
    for (auto& c : channels_)
        c.shown = config.ambient;
    const int count = std::clamp(config.modules, 0, 10);
    for (int i = 0; i < count; ++i) {
        Module m;
        m.name = "WS72L4N" + std::to_string(7601 + i);
        for (int k = 0; k < 4; ++k) {
            // Tags stay within 1 to 12 and repeat: modules 0, 1 and 2 get 1-4, 5-8 and 9-12,
            // module 3 gets 1-4 again.
            const int tag = (4 * i + k) % 12 + 1;
            m.tags.push_back(tag);
            m.base.push_back(-2.0 - 0.75 * k - 0.3 * i);
            m.slope.push_back(-0.004 * (k + 1));
            m.zero.push_back(0.0);
        }
        // Modules do not transmit in step: spread their first lines over the interval.
        m.nextTransmission = config.moduleInterval * (0.2 + 0.5 * i / std::max(1, count));
        // Sets the module clocks ahead of simulated time by different amounts, 17 minutes for the
        // first and 40 for the second.
        m.clockOffset = 60L * (17 + 23 * i);
        modules_.push_back(std::move(m));
    }
}

// All noise comes from one generator, so with a fixed seed the noise on a value depends on the
// readings taken before it. Adding or reordering calls changes later output.
double Unit::reading(double value, double sigma)
{
    if (!config_.noise)
        return value;
    std::normal_distribution<double> d(0.0, sigma);
    return value + d(rng_);
}

// May grow past 86400, as clockText() does the wrapping. Set to 3600 at 10.0, the clock gives 3602
// at 12.7.
long Unit::clock(double now) const
{
    return clockBase_ + static_cast<long>(std::floor(now - clockSetAt_));
}

double Unit::setPoint(double now) const
{
    double raw = target_.value;
    if (programMode_) {
        if (program_.empty()) {
            raw = low_.value;
        } else {
            // A copy is sorted because ?CTRL and the saved state list the steps in the order
            // received. The sort is stable so that two steps at the same time make a jump from the
            // first value to the second.
            std::vector<Step> steps = program_;
            std::stable_sort(steps.begin(), steps.end(),
                             [](const Step& a, const Step& b) { return a.time < b.time; });
            const double t = now - programStart_;
            // The end values hold outside the program's span. Inside it, steps of 20 at 0 s and
            // 620 at 600 s give 20 + 600 * 150 / 600 = 170 at t = 150.
            if (t <= steps.front().time) {
                raw = steps.front().value;
            } else if (t >= steps.back().time) {
                raw = steps.back().value;
            } else {
                // Between two steps the set point ramps linearly.
                for (std::size_t i = 1; i < steps.size(); ++i) {
                    if (t <= steps[i].time) {
                        const auto& a = steps[i - 1];
                        const auto& b = steps[i];
                        const double span = double(b.time - a.time);
                        raw = span <= 0 ? b.value : a.value + (b.value - a.value) * (t - a.time) / span;
                        break;
                    }
                }
            }
        }
    }
    // S_d and S_u are set one at a time and may be crossed in between, while std::clamp needs its
    // bounds in order.
    const double lo = std::min(low_.value, high_.value), hi = std::max(low_.value, high_.value);
    return std::clamp(raw, lo, hi);
}

// Overheating takes precedence: while it lasts, a bad command does not show.
int Unit::errorCode() const
{
    if (oven_.overheated())
        return 1;
    return lastCommandBad_ ? 2 : 0;
}

// Moves the oven and the channel filters on to now, then renews the module lines that have fallen
// due. A now that is not later than now_ moves no temperature. Gains and limits are read once,
// which is enough because command() calls this before changing them; the set point is worked out
// again for each step so that ramps are followed.
void Unit::advanceTo(double now)
{
    const Pid pid{kp_.value, ki_.value, kd_.value};
    const double cutOff = std::max(low_.value, high_.value);
    while (now_ < now) {
        // At most 0.5 s, within the 1 s the oven model allows; the last step is cut short to end
        // at now.
        const double dt = std::min(0.5, now - now_);
        oven_.step(dt, setPoint(now_), pid, cutOff);
        for (int i = 0; i < 4; ++i) {
            auto& c = channels_[i];
            // With a time constant of 5 s, a step of 0.5 s closes a tenth of the gap. A constant
            // no longer than the step, 0 included, takes the temperature over directly, which also
            // avoids dividing by zero.
            c.shown += (oven_.temperature(i) - c.shown) * (c.filter <= dt ? 1.0 : dt / c.filter);
        }
        now_ += dt;
    }
    if (config_.moduleInterval <= 0)
        return;
    for (std::size_t i = 0; i < modules_.size(); ++i) {
        auto& m = modules_[i];
        if (m.nextTransmission > now_)
            continue;
        // A unit keeps one line per module: only the newest transmission is relayed.
        const double missed = std::floor((now_ - m.nextTransmission) / config_.moduleInterval);
        // With a line due at 12, an interval of 10 and now_ at 37, two later transmissions have
        // passed too: the line is stamped 32 and the next falls due at 42.
        const double at = m.nextTransmission + missed * config_.moduleInterval;
        std::erase_if(pending_, [&](const PendingLine& p) { return p.module == int(i); });
        pending_.push_back({int(i), moduleLine(m, at)});
        m.nextTransmission = at + config_.moduleInterval;
    }
}

std::string Unit::moduleLine(Module& m, double at)
{
    const double a = config_.ambient;
    std::string line = m.name + "  " + clockText(m.clockOffset + static_cast<long>(at));
    for (std::size_t k = 0; k < m.tags.size(); ++k) {
        const double v = m.base[k] + m.slope[k] * (oven_.temperature(1) - a) - m.zero[k];
        line += " L" + std::to_string(m.tags[k]) + " " + fixed(reading(v, 0.004), 2);
    }
    const double temperature = reading(a + 1.2 + 0.02 * (oven_.temperature(2) - a), 0.05);
    // Loses 0.1 per simulated day from 3.95 and reaches the floor of 3.0 after 9.5 days.
    const double battery = std::max(3.0, 3.95 - 0.1 * at / 86400.0);
    line += " < Err000000 NeTx " + clockText(static_cast<long>(config_.moduleInterval)) + "  T " +
            fixed(temperature, 1) + " Bat " + fixed(battery, 1) + " >";
    return line;
}

std::string Unit::datLine(double now)
{
    std::string line = " " + clockText(clock(now));
    for (int i = 0; i < 4; ++i) {
        line += i == 0 ? " " : "  ";
        // The correction is added after the filter and the noise, so a new S_C shows at once
        // whatever T_ is.
        line += fixed(reading(channels_[i].shown, 0.03) + channels_[i].correction, 1);
    }
    // Runs against the power: 255 with the heater off, 191 at a quarter, 0 at full power.
    const int ctrl = static_cast<int>(std::lround(255.0 * (1.0 - oven_.power())));
    line += " < Err" + std::to_string(errorCode()) + " Tk " + fixed(reading(oven_.coldJunction(), 0.02), 1) +
            " CTRL " + std::to_string(ctrl) + " Tn " + fixed(setPoint(now), 1) + " >\r";
    return line;
}

// Repeats the step texts as received, so "1:00:00" does not come back as "01:00:00".
std::string Unit::programLines() const
{
    std::string out = "CTRL " + std::to_string(program_.size()) + "\r";
    for (const auto& s : program_)
        out += s.timeText + " " + s.valueText + "\r";
    return out;
}

// Records are computed, not kept: the count banked so far plus the full periods since
// memorySince_. With 5 banked and a period of 60 s, the count 125 s later is 7. Code that changes
// the period or the switch has to bank the count first.
long Unit::memoryCount(double now) const
{
    long n = memoryStored_;
    if (memoryOn_ && memoryPeriod_ > 0)
        n += static_cast<long>(std::floor((now - memorySince_) / double(memoryPeriod_)));
    return std::min(n, kMemoryCapacity);
}

std::string Unit::memoryLine(double now) const
{
    return std::string("MEM ") + (memoryOn_ ? "ON" : "OFF") + "  records " + std::to_string(memoryCount(now)) +
           "/" + std::to_string(kMemoryCapacity) + "  M_SP " + clockText(memoryPeriod_) + "\r";
}

std::string Unit::configLines(double now) const
{
    std::string out = "KX350 base unit (simulated)  s/n 350-0001\r";
    out += "Firmware 2.11  4800 8N1  WS72 modules " + std::to_string(modules_.size()) + "\r";
    out += "S_P " + kp_.text + "  S_I " + ki_.text + "  S_D " + kd_.text + "\r";
    out += "S_d " + low_.text + "  S_u " + high_.text + "\r";
    if (programMode_)
        out += "MODE CTRL " + std::to_string(program_.size()) + "  S_X " + target_.text + "\r";
    else
        out += "MODE S_X " + target_.text + "\r";
    std::string ch;
    for (int i = 0; i < 4; ++i) {
        if (i)
            ch += "  ";
        ch += "k" + std::to_string(i + 1) + " T_ " + channels_[i].filterText + " S_C " + channels_[i].correctionText;
    }
    out += ch + "\r";
    out += "M_SP " + clockText(memoryPeriod_) + "  MEM " + (memoryOn_ ? "ON" : "OFF") + "  M_S " +
           clockText(static_cast<long>(config_.moduleInterval)) + "  TIME " + clockText(clock(now)) + "\r";
    return out;
}

// Time up to now is simulated with the old settings before any word is read. Settings then take
// effect one by one, so good words apply even when another is bad, and a set point given ahead of
// ?DAT already shows in that line. A text without "?" gets an empty reply.
Unit::Answer Unit::command(std::string_view text, double now)
{
    advanceTo(now);
    Answer answer;
    answer.query = text.find('?') != std::string_view::npos;
    std::string body;
    bool bad = false, setting = false;

    const auto toks = tokens(text);
    std::size_t i = 0;
    // The value of a keyword: glued to it ("T_.1") or the next word, unless that word
    // is itself a keyword (an empty edit sends "S_P " and the next line at once).
    auto takeValue = [&](std::string_view inlineValue) -> std::optional<std::string_view> {
        if (!inlineValue.empty())
            return inlineValue;
        if (i < toks.size() && !isKeyword(toks[i]))
            return toks[i++];
        return std::nullopt;
    };

    while (i < toks.size()) {
        const std::string_view tok = toks[i++];
        if (tok.find('?') != std::string_view::npos) {
            if (tok == "?DAT") {
                body += datLine(now);
            } else if (tok == "?CTRL") {
                body += programLines() + "\n\r";
            } else if (tok == "?B_U") {
                body += configLines(now) + "\n\r";
            } else if (tok == "?MEM") {
                body += memoryLine(now) + "\n\r";
            } else {
                body += "Err2 unknown query " + std::string(tok) + "\r\n\r";
            }
            continue;
        }
        setting = true;
        if (const int c = channelSelector(tok); c >= 0) {
            // The selection outlives the command, so T_ and S_C in a later text still go to this
            // channel.
            selected_ = c;
            continue;
        }
        std::string_view keyword, inlineValue;
        for (auto k : kPlainKeywords)
            if (tok == k)
                keyword = k;
        if (keyword.empty()) {
            for (auto k : kValueKeywords) {
                if (tok.substr(0, k.size()) != k)
                    continue;
                const auto rest = tok.substr(k.size());
                // What follows the keyword must be empty or a value of its kind. So "M_SP0:01:00"
                // is not taken for M_S, which would leave "P0:01:00".
                if (rest.empty() || (isClockKeyword(k) ? parseClock(rest).has_value()
                                                       : parseDecimal(rest).has_value())) {
                    if (k.size() > keyword.size()) {
                        keyword = k;
                        inlineValue = rest;
                    }
                }
            }
        }
        if (keyword.empty()) {
            bad = true;
            continue;
        }

        if (keyword == "SAVEP") {
            saveRequested_ = true;
        } else if (keyword == "CLR_S") {
            for (auto& m : modules_)
                std::fill(m.zero.begin(), m.zero.end(), 0.0);
        } else if (keyword == "ZERO") {
            const double a = config_.ambient;
            // Stores the noise-free value by the same expression as moduleLine(), so the channels
            // then read about 0.00. The two have to change together.
            for (auto& m : modules_)
                for (std::size_t k = 0; k < m.zero.size(); ++k)
                    m.zero[k] = m.base[k] + m.slope[k] * (oven_.temperature(1) - a);
        } else if (keyword == "CLR_MEM") {
            memoryStored_ = 0;
            memorySince_ = now;
        } else if (keyword == "MEM_ON") {
            // A repeated MEM_ON must not move memorySince_, or the records made since then would
            // drop out of the count.
            if (!memoryOn_) {
                memoryOn_ = true;
                memorySince_ = now;
            }
        } else if (keyword == "MEM_OFF") {
            // Has to come before the switch goes off, since memoryCount() adds the running records
            // only while memoryOn_ is set.
            memoryStored_ = memoryCount(now);
            memoryOn_ = false;
        } else if (keyword == "CTRL") {
            const auto count = takeValue(inlineValue);
            const auto n = count ? parseDecimal(*count) : std::nullopt;
            if (!n || *n < 0 || *n > 99 || *n != std::floor(*n)) {
                bad = true;
                continue;
            }
            // The steps are collected apart, so a program with a faulty step leaves the old one in
            // force.
            std::vector<Step> steps;
            bool stepsOk = true;
            for (int s = 0; s < int(*n); ++s) {
                const auto t = takeValue({});
                const auto v = takeValue({});
                const auto tv = t ? parseClock(*t) : std::nullopt;
                const auto vv = v ? parseDecimal(*v) : std::nullopt;
                if (!tv || !vv) {
                    stepsOk = false;
                    break;
                }
                steps.push_back({*tv, *vv, std::string(*t), std::string(*v)});
            }
            if (!stepsOk) {
                bad = true;
                continue;
            }
            // programStart_ is left alone: a new program joins at the program time already running
            // until TIME sets the clock to zero.
            program_ = std::move(steps);
            programMode_ = true;
        } else if (isClockKeyword(keyword)) {
            const auto v = takeValue(inlineValue);
            const auto secs = v ? parseClock(*v) : std::nullopt;
            if (!secs) {
                bad = true;
                continue;
            }
            if (keyword == "TIME") {
                clockBase_ = *secs;
                clockSetAt_ = now;
                // The program's times count from the moment the clock is zeroed.
                if (*secs == 0)
                    programStart_ = now;
            } else if (keyword == "M_SP") {
                if (*secs <= 0) {
                    bad = true;
                    continue;
                }
                // Banks the full periods at their old length. Otherwise 125 s recorded at 60 s, 2
                // records, would turn into 12 after a change to 10 s.
                memoryStored_ = memoryCount(now);
                memorySince_ = now;
                memoryPeriod_ = *secs;
            } else { // M_S
                if (*secs <= 0) {
                    bad = true;
                    continue;
                }
                config_.moduleInterval = double(*secs);
                // Brings a distant transmission forward when the interval gets shorter; one that
                // is due sooner keeps its time.
                for (auto& m : modules_)
                    m.nextTransmission = std::min(m.nextTransmission, now + config_.moduleInterval);
            }
        } else {
            const auto v = takeValue(inlineValue);
            const auto number = v ? parseDecimal(*v) : std::nullopt;
            if (!number) {
                bad = true;
                continue;
            }
            // Copies the word, because the views point into the caller's text.
            const Param p{std::string(*v), *number};
            if (keyword == "S_P")
                kp_ = p;
            else if (keyword == "S_I")
                ki_ = p;
            else if (keyword == "S_D")
                kd_ = p;
            else if (keyword == "S_d")
                low_ = p;
            else if (keyword == "S_u")
                high_ = p;
            else if (keyword == "S_X") {
                target_ = p;
                programMode_ = false;
            } else if (keyword == "T_") {
                if (*number < 0) {
                    bad = true;
                    continue;
                }
                channels_[selected_].filter = *number;
                channels_[selected_].filterText = p.text;
            } else if (keyword == "S_C") {
                channels_[selected_].correction = *number;
                channels_[selected_].correctionText = p.text;
            }
        }
    }
    // A pure query leaves the error of the last setting command standing.
    if (setting)
        lastCommandBad_ = bad;

    if (answer.query) {
        // Module lines waiting in the unit go out first, each a line of its own.
        for (const auto& p : pending_)
            answer.reply += p.line + "\r";
        pending_.clear();
        if (body.empty())
            body = "Err2 no query understood\r\n\r";
        answer.reply += body;
    }
    return answer;
}

// Reading the flag clears it, so a SAVEP is handed to the caller once.
bool Unit::takeSaveRequest()
{
    const bool r = saveRequested_;
    saveRequested_ = false;
    return r;
}

// T_ and S_C stand behind their channel selector because on replay they act on the selected
// channel.
std::string Unit::stateText() const
{
    std::string s = "S_P " + kp_.text + "\nS_I " + ki_.text + "\nS_D " + kd_.text + "\nS_d " + low_.text +
                    "\nS_u " + high_.text + "\n";
    for (int i = 0; i < 4; ++i)
        s += "k" + std::to_string(i + 1) + " T_ " + channels_[i].filterText + " S_C " + channels_[i].correctionText + "\n";
    s += "M_SP " + clockText(memoryPeriod_) + "\n";
    std::string program = "CTRL " + std::to_string(program_.size()) + "\n";
    for (const auto& st : program_)
        program += st.timeText + " " + st.valueText + "\n";
    const std::string target = "S_X " + target_.text + "\n";
    // The mode in force is the one written last.
    s += programMode_ ? target + program : program + target;
    return s + "&\n";
}

// Replays a saved text as a command without moving time, reading up to "&" or to the end when
// there is none. A text with "?" is refused, since a query would also collect the waiting module
// lines. Settings that could be read stay applied even when others are bad.
bool Unit::loadState(std::string_view text)
{
    const auto amp = text.find('&');
    const auto body = text.substr(0, amp);
    if (body.find('?') != std::string_view::npos)
        return false;
    // command() reports through lastCommandBad_, so the flag is borrowed here and put back; a bad
    // state text does not show up as Err2 in the next ?DAT.
    const bool wasBad = lastCommandBad_;
    command(body, now_);
    const bool ok = !lastCommandBad_;
    lastCommandBad_ = wasBad;
    // A SAVEP within the text must not cause a save.
    saveRequested_ = false;
    return ok;
}

} // namespace kx350
