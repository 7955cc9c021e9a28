// The GVSP receiver in a random world of camera, network and host (GvspWorld.h): a fixed set of
// seeded streams, each checked after every turn of the receive loop. A failing seed prints its
// trace; GVSP_WORLD_SEED=n replays that one stream alone, GVSP_WORLD_SEEDS=a-b runs a wide range
// and sums up what failed.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>

#include "GvspWorld.h"

namespace {

using namespace gvspworld;

constexpr int kImagesPerStream = 300;

// The failure's kind: its text without numbers.
std::string Kind(const std::string& failure) {
    std::string kind;
    const size_t colon = failure.find(": ");
    for (char c : failure.substr(colon == std::string::npos ? 0 : colon + 2))
        if (!(c >= '0' && c <= '9')) kind += c;
    return kind;
}

bool RunSeed(uint64_t seed, std::string* trace, std::string* failure) {
    SeededChooser chooser(seed);
    return World::RunRandomStream(chooser, kImagesPerStream, trace, failure);
}

TEST(GvspWorld, RandomStreams) {
    uint64_t first = 1, last = 400;
    if (const char* one = std::getenv("GVSP_WORLD_SEED")) {
        first = last = std::strtoull(one, nullptr, 10);
    } else if (const char* range = std::getenv("GVSP_WORLD_SEEDS")) {
        char* end = nullptr;
        first = std::strtoull(range, &end, 10);
        last = *end == '-' ? std::strtoull(end + 1, nullptr, 10) : first;
    }
    std::map<std::string, std::pair<int, uint64_t>> kinds;  // count, first seed
    int failed = 0;
    for (uint64_t seed = first; seed <= last; ++seed) {
        std::string trace, failure;
        if (RunSeed(seed, &trace, &failure)) {
            if (first == last) std::printf("%s", trace.c_str());
            continue;
        }
        ++failed;
        auto& k = kinds[Kind(failure)];
        if (k.first++ == 0) k.second = seed;
        if (failed <= 3 || first == last)
            ADD_FAILURE() << "seed " << seed << ": " << failure << "\n" << trace;
    }
    for (const auto& [kind, k] : kinds)
        std::printf("%6d streams, first seed %llu: %s\n", k.first,
                    static_cast<unsigned long long>(k.second), kind.c_str());
    EXPECT_EQ(failed, 0) << "of " << last - first + 1 << " streams";
}

}  // namespace
