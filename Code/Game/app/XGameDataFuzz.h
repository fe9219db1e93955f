#pragma once
// The fuzz entry point for the game's own data records. Every input is read as each of:
// - a geometry data file: when it links, it stands in turn for its own file code and
//   for the source files of the pattern and random-pick tables, and every data entity
//   it holds (the first kGameDataFuzzMaxEntities) is read as the game reads data entities: record
//   tables in each record size (mission, pickup and upgrade definitions, explosion
//   kinds and drops), id lists, pairs and keyed texts;
// - a continue-point stream, and a save image (tag word and stream area) that starts
//   with the input: a stream that parses restores the pickup, upgrade and mission
//   tables (with the definitions read above), describes the save, looks its level up in
//   the level table, merges, and is written and read back.
// Returns true when any of the readings accepted the input. Nothing may read or write
// outside what it was given, whatever the bytes.
#include <cstddef>
#include <cstdint>

constexpr int kGameDataFuzzMaxEntities = 8;
bool FuzzGameDataRecords(const uint8_t* data, size_t size);
