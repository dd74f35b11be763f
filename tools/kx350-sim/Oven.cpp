#include "Oven.h"

#include <algorithm>

namespace kx350 {

Oven::Oven(double ambient)
    : ambient_(ambient), t_{ambient, ambient, ambient, ambient}, coldJunction_(ambient + 1.5),
      lastChamber_(ambient)
{
}

void Oven::step(double dt, double setPoint, const Pid& pid, double cutOff)
{
    if (dt <= 0.0)
        return;
    const double chamber = t_[0];
    const double error = setPoint - chamber;
    // Derivative on the measurement, so that a set-point jump does not kick the heater.
    const double slope = (chamber - lastChamber_) / dt;
    lastChamber_ = chamber;

    double integralTerm = pid.ki * integral_;
    const double unclamped = pid.kp * error + integralTerm - pid.kd * slope;
    // Integrate only while the output is not pushed further into its limit, and keep
    // the integral term within the output range (no wind-up).
    if ((unclamped < 100.0 || error < 0.0) && (unclamped > 0.0 || error > 0.0))
        integral_ += error * dt;
    if (pid.ki > 0.0)
        integral_ = std::clamp(integral_, 0.0, 100.0 / pid.ki);
    else
        integral_ = 0.0;
    integralTerm = pid.ki * integral_;
    const double output = pid.kp * error + integralTerm - pid.kd * slope;

    overheated_ = chamber > cutOff;
    power_ = overheated_ ? 0.0 : std::clamp(output, 0.0, 100.0) / 100.0;

    auto lag = [dt](double& value, double target, double tau) {
        value += (target - value) * std::min(1.0, dt / tau);
    };
    const double a = ambient_;
    lag(t_[0], a + power_ * kFullPowerRise, kChamberLag);
    lag(t_[1], t_[0], 90.0);                              // sample, inside the chamber
    lag(t_[2], a + 0.15 * (t_[0] - a), 900.0);            // housing
    lag(t_[3], a + 0.04 * (t_[0] - a), 600.0);            // cooling-water outlet
    lag(coldJunction_, a + 1.5 + 0.004 * (t_[0] - a), 600.0);
}

} // namespace kx350
