// Whether a table lies on 2 MiB pages, as far as the process can tell: its
// start is aligned to one and the kernel holds every mapping over it as
// advised for huge pages.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <sys/stat.h>

namespace large_pages {

constexpr uintptr_t size = uintptr_t{2} << 20;

// Kernels built without transparent huge pages take no such advice.
inline bool offered() {
    struct stat s;
    return stat("/sys/kernel/mm/transparent_hugepage", &s) == 0;
}

inline bool aligned(const void* table) { return reinterpret_cast<uintptr_t>(table) % size == 0; }

// Every mapping that overlaps [table, table + bytes) carries the "hg" flag.
inline bool advised(const void* table, size_t bytes) {
    uintptr_t first = reinterpret_cast<uintptr_t>(table), end = first + bytes;
    std::ifstream smaps("/proc/self/smaps");
    std::string line;
    bool overlaps = false;
    uintptr_t covered = first;  // the part of the table seen so far, from its start
    while (std::getline(smaps, line)) {
        unsigned long low = 0, high = 0;
        char dash = 0;
        if (std::sscanf(line.c_str(), "%lx%c%lx", &low, &dash, &high) == 3 && dash == '-') {
            overlaps = low < end && high > first;
            if (overlaps) {
                if (low > covered) return false;  // a hole in the table
                if (high > covered) covered = high;
            }
        } else if (overlaps && line.rfind("VmFlags:", 0) == 0) {
            if ((line + " ").find(" hg ") == std::string::npos) return false;
        }
    }
    return covered >= end;
}

}  // namespace large_pages
