#pragma once
// The display's use of the watch registry and the settings file, in one place.
#include <cstdint>

namespace DisplayWatch {
// Adds the section under the parent section of that name with the given value.
void AddSection(const char* name, const char* parentName, uint16_t value);
// Adds a boolean item on a byte under the named section (created when missing).
void AddBool(const char* section, const char* name, uint8_t* value, bool persistent);
// Adds a float item with its range and step under the named section (created when missing).
void AddFloat(const char* section, const char* name, float* value, float minimum, float maximum, float step);
}  // namespace DisplayWatch

namespace DisplaySettings {
// Reads "FileNum" of the section "ScreenCapture" (a value of 10000 or more counts as
// 0), writes it back plus one and returns the value read.
uint32_t TakeCaptureNumber();
// Writes an information line (a line holding only the text) into the section.
void WriteInfoLine(const char* section, const char* text);
void WriteUnsigned(const char* section, const char* key, uint32_t value);
}  // namespace DisplaySettings
