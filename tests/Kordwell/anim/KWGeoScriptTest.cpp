#include "Kordwell/anim/KWGeoScript.h"

#include "Kordwell/world/KWGeoFileHeader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "tests/support/GeoFileBuilder.h"

namespace {

using TestSupport::GeoFileBuilder;
using Spec = TestSupport::ScriptSpec;
constexpr HashCode kScript = 0x04000001u;

// Each check of the script's link, on both of its sides: the sound variant links, the
// broken one is refused (before any animator could read past the record or the part).
TEST(KWGeoScriptLink, EachCheckRefusesOnlyWhatItGuards)
{
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* what;
        std::function<void(Spec&)> change;
        bool links;
    } cases[] = {
        {"sound script", [](Spec&) {}, true},
        // Each event's previous length is the length of the event before it.
        {"end record's previous length wrong", [](Spec& s) {
             s.autoLengths = false;
             s.events[0][1] = 16, s.events[0][2] = 0;
             s.events[1][1] = 12, s.events[1][2] = 12;
         }, false},
        {"lengths filled in by hand", [](Spec& s) {
             s.autoLengths = false;
             s.events[0][1] = 16, s.events[0][2] = 0;
             s.events[1][1] = 12, s.events[1][2] = 16;
         }, true},
        // Frame rate: positive and finite only.
        {"frame rate 0", [](Spec& s) { s.frameRate = 0.0f; }, false},
        {"negative frame rate", [](Spec& s) { s.frameRate = -30.0f; }, false},
        {"infinite frame rate", [inf](Spec& s) { s.frameRate = inf; }, false},
        // A texture-swap or texture-frame track always carries its record.
        {"texture swaps without a record", [](Spec& s) {
             s.curves[0].tracks.push_back({KW_CURVE_TEX_SWAPS, 0, {}, {}});
             s.channelStates = {3};
         }, false},
        {"texture frames without a record", [](Spec& s) {
             s.curves[0].tracks.push_back({KW_CURVE_TEX_FRAMES, 0, {}, {}});
             s.channelStates = {3};
         }, false},
        {"texture frames with their record", [](Spec& s) {
             s.curves[0].tracks.push_back({KW_CURVE_TEX_FRAMES, 0, {}, Spec::FrameRecord({{0, 1, 0, 1.0f}})});
             s.channelStates = {3};
         }, true},
        // Swaps: at most 1024, each index track's keys checked like any other track's,
        // and the checks go on past the first swap.
        {"1025 texture swaps, all held", [](Spec& s) {
             s.curves[0].tracks.push_back(
                 {KW_CURVE_TEX_SWAPS, 0, {}, Spec::SwapRecord(std::vector<Spec::Swap>(1025, {0, {0, 0}, {0, 1}}))});
             s.channelStates = {2 + 1025};
         }, false},
        {"texture swap index keys decreasing", [](Spec& s) {
             s.curves[0].tracks.push_back({KW_CURVE_TEX_SWAPS, 0, {}, Spec::SwapRecord({{0, {0, 0}, {5, 0, 1, 0}}})});
             s.channelStates = {3};
         }, false},
        {"second texture swap beyond the textures", [](Spec& s) {
             s.curves[0].tracks.push_back(
                 {KW_CURVE_TEX_SWAPS, 0, {}, Spec::SwapRecord({{0, {0}, {0, 0}}, {0, {0, 3}, {0, 0, 1, 1}}})});
             s.channelStates = {4};
         }, false},
        {"two texture swaps within the textures", [](Spec& s) {
             s.curves[0].tracks.push_back(
                 {KW_CURVE_TEX_SWAPS, 0, {}, Spec::SwapRecord({{0, {0}, {0, 0}}, {0, {0, 0}, {0, 0, 1, 1}}})});
             s.channelStates = {4};
         }, true},
        // Blend pairs: keys checked before the record, and the record's table inside.
        {"blend pair keys decreasing", [](Spec& s) {
             s.curves[0].tracks.push_back({KW_CURVE_BLEND1, 0, {5, 1, 0, 1}, Spec::BlendRecord(1, 1, 0, {0})});
             s.channelStates = {3};
         }, false},
        {"blend pair with its table", [](Spec& s) {
             s.curves[0].tracks.push_back({KW_CURVE_BLEND2, 0, {0, 1, 5, 1}, Spec::BlendRecord(1, 1, 0, {0})});
             s.channelStates = {3};
         }, true},
        // Keys: a NaN time, and a decrease after the first key.
        {"NaN key time", [](Spec& s) { s.curves[0].tracks[1].keys[0] = std::nanf(""); }, false},
        {"NaN second key time", [](Spec& s) { s.curves[0].tracks[0].keys[4] = std::nanf(""); }, false},
        // A key offset of 0 means no keys, whatever the count says.
        {"keyless track with a count", [](Spec& s) { s.curves[0].tracks[1] = {KW_CURVE_ALPHA, 900, {0, 1}, {}, true}; }, true},
        {"equal key times", [](Spec& s) { s.curves[0].tracks[0].keys[4] = 0; }, true},
        // Collision (13) and resource (15) events are channel events: their channel is checked.
        {"collision event on channel 0", [](Spec& s) {
             s.events.insert(s.events.begin(), Spec::Collision(0, 5, 0, 0, 0x1a000001u, 0, 0, 0, 0));
         }, true},
        {"collision event beyond the channels", [](Spec& s) {
             s.events.insert(s.events.begin(), Spec::Collision(0, 5, 0, 1, 0x1a000001u, 0, 0, 0, 0));
         }, false},
        {"resource event beyond the channels", [](Spec& s) {
             s.events.insert(s.events.begin(), Spec::Resource(15, 0, 5, 0, 1, -1, 0x1a000001u));
         }, false},
        {"camera event beyond the channels", [](Spec& s) {
             s.events.insert(s.events.begin(), Spec::Camera(0, 5, 0, 1, 0, 0, 0, 0));
         }, false},
        {"parent channel within the channels", [](Spec& s) { s.events[0][11] = 0; }, true},
    };
    for (const Case& c : cases) {
        Spec spec = Spec::Linkable();
        c.change(spec);
        GeoFileBuilder::Built built = GeoFileBuilder::ScriptFile(kScript, spec).Build();
        EXPECT_EQ(FuzzLinkGeoImage(built.Data(), built.size), c.links)
            << c.what << ": " << GetGeoLinkContext().m_Message;
    }
}

}  // namespace
