#pragma once
// The controller base unit KX350 as seen from its serial line: it takes a command
// (the text before its "&"), applies it to the simulated oven and answers queries.
// Time is the simulation's own (seconds, already multiplied by the speed factor);
// the caller moves it forward. No I/O here.
#include "Oven.h"

#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace kx350 {

struct UnitConfig {
    double ambient = 21.0;
    int modules = 2;              // simulated WS72 modules
    double moduleInterval = 10.0; // s between two transmissions of one module
    long initialClock = 0;        // the unit's clock at simulation time 0, s of the day
    std::uint32_t seed = 1;
    bool noise = true;            // small measurement noise on every reading
};

class Unit {
public:
    explicit Unit(const UnitConfig& config);

    // Runs the oven and the modules up to simulation time `now` (never backwards).
    void advanceTo(double now);

    struct Answer {
        bool query = false;  // the command held "?": `reply` is to be sent
        std::string reply;   // lines ended by CR; a multi-line reply ends with LF CR
    };
    // `command` is what came before the "&", separators included.
    Answer command(std::string_view command, double now);

    // SAVEP asks for the parameters to be stored; the caller writes stateText().
    bool takeSaveRequest();
    std::string stateText() const;
    // Applies a stored state (as written by stateText); false when part of it was
    // not understood (the rest still applies).
    bool loadState(std::string_view text);

    // For tests of the model.
    double setPoint(double now) const;
    const Oven& oven() const { return oven_; }
    long clock(double now) const;
    int errorCode() const;
    std::size_t pendingModuleLines() const { return pending_.size(); }

private:
    struct Param {
        std::string text;
        double value;
    };
    struct Step {
        long time;
        double value;
        std::string timeText, valueText;
    };
    struct Channel {
        double filter = 0.1;     // T_: s
        double correction = 0.0; // S_C: °C added to the reading
        std::string filterText = "0.1", correctionText = "0.0";
        double shown = 0.0;
    };
    struct Module {
        std::string name;
        std::vector<int> tags;             // n of "Ln"
        std::vector<double> base, slope, zero;
        double nextTransmission;
        long clockOffset;
    };
    struct PendingLine {
        int module;
        std::string line;
    };

    std::string datLine(double now);
    std::string configLines(double now) const;
    std::string memoryLine(double now) const;
    std::string programLines() const;
    std::string moduleLine(Module& m, double at);
    long memoryCount(double now) const;
    double reading(double value, double sigma);

    UnitConfig config_;
    Oven oven_;
    std::mt19937 rng_;
    double now_ = 0.0;

    Param kp_{"10", 10.0}, ki_{"0.01", 0.01}, kd_{"0.0", 0.0};
    Param low_{"20", 20.0}, high_{"1000", 1000.0};
    Param target_{"20.0", 20.0};
    bool programMode_ = false;
    std::vector<Step> program_;
    double programStart_ = 0.0;

    long clockBase_;
    double clockSetAt_ = 0.0;

    Channel channels_[4];
    int selected_ = 0;

    bool memoryOn_ = false;
    long memoryStored_ = 0;
    double memorySince_ = 0.0;
    long memoryPeriod_ = 300;

    std::vector<Module> modules_;
    std::vector<PendingLine> pending_;

    bool lastCommandBad_ = false;
    bool saveRequested_ = false;
};

} // namespace kx350
