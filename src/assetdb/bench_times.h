// For benchmarks whose work is mostly the kernel's: the time on the clock
// and the process's processor time (the kernel's included), which does not
// count waiting for a disk that other work keeps busy.
#pragma once

#include <chrono>
#include <ctime>

struct BenchTimes {
    double wall = 0;  // seconds
    double cpu = 0;

    static BenchTimes Now() {
        return {std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(),
                double(std::clock()) / CLOCKS_PER_SEC};
    }
    void Add(const BenchTimes& other) {
        wall += other.wall;
        cpu += other.cpu;
    }
    // Adds the times from start until now.
    void AddSince(const BenchTimes& start) {
        const BenchTimes now = Now();
        Add({now.wall - start.wall, now.cpu - start.cpu});
    }
};
