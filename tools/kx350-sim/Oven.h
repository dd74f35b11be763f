#pragma once
// The simulated furnace: a heater chamber (channel 1, the regulated one), a sample
// inside it, the housing and the cooling-water outlet, each a first-order lag, with
// a PID loop driving the heater.

namespace kx350 {

struct Pid {
    double kp = 10.0;  // % of full power per °C of error
    double ki = 0.01;  // % per °C·s
    double kd = 0.0;   // % per °C/s
};

class Oven {
public:
    explicit Oven(double ambient = 21.0);

    // Advances the model by dt seconds (dt ≤ 1 keeps the integration stable),
    // regulating the chamber toward setPoint; above cutOff the heater is off.
    void step(double dt, double setPoint, const Pid& pid, double cutOff);

    double temperature(int channel) const { return t_[channel]; } // 0..3
    double coldJunction() const { return coldJunction_; }
    double power() const { return power_; } // 0 … 1
    bool overheated() const { return overheated_; }
    double ambient() const { return ambient_; }

    static constexpr double kFullPowerRise = 1150.0; // °C above ambient at full power
    static constexpr double kChamberLag = 300.0;     // s

private:
    double ambient_;
    double t_[4];
    double coldJunction_;
    double lastChamber_;
    double integral_ = 0.0;
    double power_ = 0.0;
    bool overheated_ = false;
};

} // namespace kx350
