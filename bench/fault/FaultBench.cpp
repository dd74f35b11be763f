// The longest event-loop stall of the station's window during a periodic series at
// 00:01, under each fault of the fault suite (the stories of tests/app/FaultScenario.h:
// the real window, port layer and browser against kx350-sim and ncdt-sim), against the
// floor: the same story with nothing going wrong, measured in the same run. For each
// fault it prints the stall of the fault phase, the floor, their ratio and whether the
// 20 ms goal is met. Argument: how many times each story runs (default 1); the worst
// of the runs is taken. Prints the figures; never fails.
#include "FaultScenario.h"

#include "app/Application.h"
#include "support/Loopback.h"

#include <QDir>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace {

using namespace faultsuite;

constexpr double goalMs = 20;

struct Figure {
    Stall fault; // the longest stall of the fault phase over the runs
    QString failure;
};

Figure worstOf(int runs, const std::function<Outcome()>& story)
{
    Figure f;
    for (int i = 0; i < runs; ++i) {
        const Outcome out = story();
        if (out.longestStall[fault].ms > f.fault.ms)
            f.fault = out.longestStall[fault];
        if (f.failure.isEmpty())
            f.failure = out.failure;
    }
    return f;
}

void print(const char* what, const Figure& f, const Figure& floor)
{
    const double ratio = floor.fault.ms > 0 ? f.fault.ms / floor.fault.ms : 0;
    // A stall the window's thread spent mostly off its CPU was the machine's, not the window's.
    const char* note = f.fault.ms > goalMs && f.fault.busyMs < goalMs ? " (thread waiting, not working)" : "";
    std::printf("%-42s %8.1f %8.1f %8.1f %7.2f  %s%s%s%s\n", what, f.fault.ms, f.fault.busyMs, floor.fault.ms, ratio,
                f.fault.ms <= goalMs ? "met" : "NOT met", note, f.failure.isEmpty() ? "" : "  story: ",
                f.failure.toLocal8Bit().constData());
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    useLoopbackEnvironment();
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 1;

    Application app(argc, argv);
    // The window reads its settings from where it starts, and must find none.
    QTemporaryDir home;
    if (!home.isValid() || !QDir::setCurrent(home.path())) {
        std::fprintf(stderr, "bench_fault: no temporary directory\n");
        return 1;
    }

    std::printf("longest event-loop stall of the window, series at 00:01, worst of %d run(s); goal <= %.0f ms\n", runs,
                goalMs);
    std::printf("(\"working\": the part of the stall the window's thread spent on its CPU; the rest it waited\n"
                " for a core or for the system)\n");
    std::printf("%-42s %8s %8s %8s %7s  %s\n", "fault", "stall ms", "working", "floor ms", "ratio", "goal");

    // The floors run longer than any fault does, so that a rare slow tick of a loaded
    // machine shows in them as well.
    constexpr int floorLines = 10;
    const Figure unitFloor = worstOf(runs, [] { return runUnitStory(UnitFault::none, floorLines); });
    print(name(UnitFault::none), unitFloor, unitFloor);
    const std::pair<UnitFault, int> unitFaults[] = {{UnitFault::silent, 2},
                                                    {UnitFault::garbage, 3},
                                                    {UnitFault::flood, 1},
                                                    {UnitFault::unplug, 2},
                                                    {UnitFault::missingPort, 3}};
    for (const auto& [fault, lines] : unitFaults)
        print(name(fault), worstOf(runs, [fault = fault, lines = lines] { return runUnitStory(fault, lines); }),
              unitFloor);

    for (const bool unitOn : {false, true}) {
        const Figure pageFloor = worstOf(runs, [unitOn] { return runSensorStory(SensorFault::none, unitOn, floorLines); });
        const std::string suffix = unitOn ? ", unit polled" : "";
        print((name(SensorFault::none) + suffix).c_str(), pageFloor, pageFloor);
        for (const SensorFault fault : {SensorFault::serverStopped, SensorFault::neverLoads, SensorFault::errorDisplay})
            print((name(fault) + suffix).c_str(),
                  worstOf(runs, [fault, unitOn] { return runSensorStory(fault, unitOn, 3); }), pageFloor);
    }
    return 0;
}
