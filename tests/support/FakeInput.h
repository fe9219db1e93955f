#pragma once
// Keyboard and controller sources for tests: scripted key states, layouts, locales
// and controllers, installed in place of the platform's SDL ones.
#include "Platform/PlatformInput.h"

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace TestSupport {

class FakeKeyboard : public Platform::KeyboardSource {
public:
    bool opens = true;
    bool focus = true;
    // Returned by reads while focused (then Acquire succeeds and the next read works).
    Platform::InputResult result = Platform::InputResult::Ok;
    uint8_t keys[256] = {};
    bool pauseLatched = false;
    bool printLatched = false;
    // (scan code, shift) -> character; missing entries fail.
    std::map<std::pair<int, bool>, char16_t> layout;
    std::string locale;
    int acquires = 0;
    bool closed = false;

    void Hold(int scan, bool down = true) { keys[scan] = down ? 0x80 : 0; }
    void ReleaseAll() { std::memset(keys, 0, sizeof keys); }

    bool Open() override { return opens; }
    void Close() override { closed = true; }
    bool Acquire() override
    {
        ++acquires;
        if (focus && result != Platform::InputResult::Failed) result = Platform::InputResult::Ok;
        return focus;
    }
    Platform::InputResult ReadState(uint8_t state[256]) override
    {
        if (!focus) return Platform::InputResult::NotAcquired;
        if (result != Platform::InputResult::Ok) return result;
        std::memcpy(state, keys, 256);
        return Platform::InputResult::Ok;
    }
    bool TakeLatchedPress(int scan) override
    {
        bool& latch = scan == Platform::kScanPause ? pauseLatched : printLatched;
        const bool was = latch;
        latch = false;
        return was;
    }
    bool Translate(int scan, bool shift, char16_t& out) override
    {
        auto it = layout.find({scan, shift});
        if (it == layout.end()) return false;
        out = it->second;
        return true;
    }
    std::string LocaleName() override { return locale; }
};

// Everything the controller fakes did, in order ("rumble 0 32768 32768", "close 1").
using PadLog = std::vector<std::string>;

class FakePad : public Platform::PadDevice {
public:
    // attached: the source's flag for this attachment of the device (null: always).
    FakePad(int index, bool rumble, PadLog* log, std::shared_ptr<bool> attached = {})
        : m_Index(index), m_HasRumble(rumble), m_Log(log), m_Attached(std::move(attached))
    {
        state.hat = Platform::kHatCentred;
    }
    ~FakePad() override { m_Log->push_back("close " + std::to_string(m_Index)); }

    Platform::PadState state = {};
    bool focus = true;
    // Returned by polls while acquired and focused.
    Platform::InputResult pollResult = Platform::InputResult::Ok;
    bool stateReads = true;
    bool acquired = false;
    int polls = 0;

    bool HasRumble() override { return m_HasRumble; }
    bool IsAttached() override { return !m_Attached || *m_Attached; }
    bool Acquire() override
    {
        acquired = focus && IsAttached();
        return acquired;
    }
    Platform::InputResult Poll() override
    {
        ++polls;
        if (!IsAttached()) {
            acquired = false;
            return Platform::InputResult::InputLost;
        }
        if (!focus) acquired = false;
        if (!acquired) return Platform::InputResult::NotAcquired;
        const Platform::InputResult r = pollResult;
        if (r == Platform::InputResult::InputLost) {
            acquired = false;
            pollResult = Platform::InputResult::Ok;
        }
        return r;
    }
    bool GetState(Platform::PadState& out) override
    {
        if (!stateReads || !IsAttached()) return false;
        out = state;
        return true;
    }
    void Rumble(uint16_t low, uint16_t high) override
    {
        m_Log->push_back("rumble " + std::to_string(m_Index) + " " + std::to_string(low) + " " +
                         std::to_string(high));
    }

private:
    int m_Index;
    bool m_HasRumble;
    PadLog* m_Log;
    std::shared_ptr<bool> m_Attached;
};

class FakePadSource : public Platform::PadSource {
public:
    struct Device {
        std::string name;
        uint32_t typeWord;
        bool rumble = false;
        bool opens = true;
        // This attachment's flag (shared with the device opened for it) and instance id.
        std::shared_ptr<bool> attached = std::make_shared<bool>(true);
        int32_t instance = 0;
        // The identifier's first byte (0: the device's place in the list + 1).
        uint8_t guid = 0;
    };
    std::vector<Device> devices;
    bool enumerates = true;
    PadLog log;
    // Devices opened, by device index (owned by the pad input that opened them), and how
    // many opens there were in all.
    std::map<int, FakePad*> opened;
    int opens = 0;

    void Add(const std::string& name, uint32_t typeWord, bool rumble = false, bool opens = true)
    {
        devices.push_back({name, typeWord, rumble, opens});
        devices.back().instance = ++m_Instances;
        m_Changed = true;
    }
    // Unplugs device i (an open device of it is no longer attached) or plugs it in again
    // (a new attachment with a new instance id); both count as a device change.
    void Unplug(size_t i)
    {
        *devices.at(i).attached = false;
        m_Changed = true;
    }
    void Plug(size_t i)
    {
        devices.at(i).attached = std::make_shared<bool>(true);
        devices.at(i).instance = ++m_Instances;
        m_Changed = true;
    }

    bool Enumerate(FoundFn found, void* context) override
    {
        if (!enumerates) return false;
        m_Changed = false;
        for (size_t i = 0; i < devices.size(); ++i) {
            if (!*devices[i].attached) continue;
            Platform::PadDeviceInfo info{};
            info.name = devices[i].name.c_str();
            info.typeWord = devices[i].typeWord;
            info.index = int32_t(i);
            info.guid[0] = devices[i].guid ? devices[i].guid : uint8_t(i + 1);
            info.instance = devices[i].instance;
            found(info, context);
        }
        return true;
    }
    Platform::PadDevice* Open(int32_t index) override
    {
        if (index < 0 || size_t(index) >= devices.size() || !devices[size_t(index)].opens) return nullptr;
        const Device& d = devices[size_t(index)];
        if (!*d.attached) return nullptr;
        auto* pad = new FakePad(index, d.rumble, &log, d.attached);
        opened[index] = pad;
        ++opens;
        return pad;
    }
    bool TakeDeviceChange() override { return std::exchange(m_Changed, false); }
    void Release() override { log.push_back("release"); }

private:
    int32_t m_Instances = 0;
    bool m_Changed = false;
};

// Installs fake sources as the platform's for one scope.
class ScopedFakeInput {
public:
    ScopedFakeInput()
    {
        Platform::SetKeyboardSource(&keyboard);
        Platform::SetPadSource(&pads);
    }
    ~ScopedFakeInput()
    {
        Platform::SetKeyboardSource(nullptr);
        Platform::SetPadSource(nullptr);
    }
    ScopedFakeInput(const ScopedFakeInput&) = delete;
    ScopedFakeInput& operator=(const ScopedFakeInput&) = delete;

    FakeKeyboard keyboard;
    FakePadSource pads;
};

}  // namespace TestSupport
