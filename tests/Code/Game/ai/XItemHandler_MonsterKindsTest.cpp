// The kinds' behaviour tables: every builder's rows, in order and list by list, with their
// set-up arguments and the fields set after the set-up (cooldown, base priority, group
// parent, channel, attack flag, attack-group membership), and the parts the builders
// attach. The tables are written out below in the designers' notation and read by a small
// parser, so each kind reads as one line that can be checked by eye.
#include "Code/Game/ai/XItemHandler_MonsterKinds.h"

#include "Code/Game/ai/XItemHandler_Monster_Turret.h"
#include "Code/Game/ai/XItemHandler_Test_Monster.h"
#include "Code/Game/ai/XMonsterBuild.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {

using S = XMonsterState;

// The state classes by the names the tables use.
struct StateName {
    // Spelling as it appears in the tables. It is compared whole against what Name() returns, so
    // it may hold only letters, digits and '*'; a space or an underscore would end the name early
    // and the entry would not be read.
    const char* name;
    S state;
};
// Looked up by full name, so the order of the entries does not matter and "Pursue" is not taken
// for "PursueNavMesh". A state used in a table but absent here makes ReadEntry() fail with "a
// state name". "MagneticHit*" and "MagneticHit" are two different states that differ in the text
// only by the star.
constexpr StateName kStateNames[] = {
    {"Idle", S::Idle},
    {"Patrol", S::Patrol},
    {"Pursue", S::Pursue},
    {"PursueNavMesh", S::PursueNavMesh},
    {"StalkNavMesh", S::StalkNavMesh},
    {"PatrolNavMesh2", S::PatrolNavMesh2},
    {"PeriodicIdle", S::PeriodicIdle},
    {"AlertIdle", S::AlertIdle},
    {"TurnToFace", S::TurnToFace},
    {"Attack", S::Attack},
    {"AttackGroup", S::AttackGroup},
    {"TurnAttack", S::TurnAttack},
    {"ChargeAttack", S::ChargeAttack},
    {"LoopAttack", S::LoopAttack},
    {"HeadtrackAttack", S::HeadtrackAttack},
    {"MovingAttack", S::MovingAttack},
    {"PitchedTurretAttack", S::PitchedTurretAttack},
    {"Hit", S::Hit},
    {"HitFatal", S::HitFatal},
    {"ScrambledHit", S::ScrambledHit},
    {"ElectroHit", S::ElectroHit},
    {"MagneticHit*", S::MagneticHitAnimationOnly},
    {"MagneticHit", S::MagneticHit},
    {"Defend", S::Defend},
    {"JumpTurn", S::JumpTurn},
    {"CircleTarget", S::CircleTarget},
    {"FleeNavMesh", S::FleeNavMesh},
    {"Flee", S::Flee},
    {"BounceNavMesh", S::BounceNavMesh},
    {"Fall", S::Fall},
    {"TrackTarget", S::TrackTarget},
    {"Deactivate", S::Deactivate},
    {"Activate", S::Activate},
    {"FollowNetworkPath", S::FollowNetworkPath},
};

// Reads one list of the notation: entries "Name(args) [fields] { members }" separated by
// ';'. R(a) is the five shared reactions with the hit states' turn rate a; "[a, b]" and
// "[a..b]" in the arguments are the animation ids passed along (a..b consecutive ids);
// "2 + random(3)" is a count of 2 plus a draw. Anything it cannot read fails the test.
class RowReader {
public:
    // Keeps a view of the text, not a copy, so the characters must outlive the reader; the string
    // literals of the tables do. The list number is not part of the notation: the caller supplies
    // it, and it is stamped on the rows read.
    RowReader(std::string_view text, uint8_t list) : m_Text(text), m_List(list) {}

    // Parses from the current position and returns the rows flat, with group members following
    // their group. On an error the rows read before it are still returned, so a caller has to look
    // at Error() before trusting the result. Meant to be called once per reader, as the position
    // is not put back to the start.
    std::vector<XMonsterStateRow> Read()
    {
        std::vector<XMonsterStateRow> rows;
        // A '\0' does not occur in these texts, so the outermost list has no closing character and
        // runs to the end of the text.
        ReadList(rows, false, '\0');
        return rows;
    }
    // Empty as long as nothing failed; otherwise the first failure with up to 30 characters of the
    // text where it happened.
    const std::string& Error() const { return m_Error; }

private:
    // Stops the parse without exceptions: with the position at the end of the text, each later
    // Take() fails and the loops of ReadList() and ReadEntry() run out. Those knock-on failures
    // call Fail() again, which is why only the first message is kept. The message has to be built
    // before the position moves, or it would quote nothing.
    void Fail(const std::string& why)
    {
        if (m_Error.empty()) m_Error = why + " at '" + std::string(m_Text.substr(m_At, 30)) + "'";
        m_At = m_Text.size();
    }
    void Skip()
    {
        while (m_At < m_Text.size() && std::isspace(static_cast<unsigned char>(m_Text[m_At]))) ++m_At;
    }
    // Skips blanks, then consumes the character if it is next. When it returns false the blanks
    // are gone but the character is still there, so callers can try one alternative after another.
    bool Take(char c)
    {
        Skip();
        if (m_At < m_Text.size() && m_Text[m_At] == c) {
            ++m_At;
            return true;
        }
        return false;
    }
    // Matches a prefix, not a whole word, which lets callers pass pieces such as "random(" or
    // "..". Blanks inside the word are literal: "base priority" needs exactly one space. Near the
    // end of the text substr() yields a shorter piece, which then compares unequal.
    bool TakeWord(std::string_view w)
    {
        Skip();
        if (m_Text.substr(m_At, w.size()) != w) return false;
        m_At += w.size();
        return true;
    }
    // Reads one decimal or hexadecimal number as a double. A double holds integers up to 2^53
    // exactly, so 32-bit ids such as 0x09000025 pass through without rounding and can later be
    // compared with ==.
    double Number()
    {
        Skip();
        // The strto functions need a terminating zero, which a string_view does not promise, hence
        // the copy of the remaining text.
        const std::string rest(m_Text.substr(m_At));
        char* end = nullptr;
        const bool hex = rest.size() > 1 && rest[0] == '0' && (rest[1] == 'x' || rest[1] == 'X');
        // Hex goes through strtoull because it stops at the first '.'. In "0x09000006..0x0900000A"
        // strtod would accept a hexadecimal fraction, swallow the first dot and leave
        // ".0x0900000A", so the ".." of the range would no longer be found.
        const double v = hex ? double(std::strtoull(rest.c_str(), &end, 16)) : std::strtod(rest.c_str(), &end);
        // Nothing was converted, as at a ';' or at the end of the text. Without this the position
        // would not move and the argument loop would read the same character for ever.
        if (end == rest.c_str()) Fail("a number");
        // After a failure the distance is 0, so the position stays at the end of the text where
        // Fail() put it.
        m_At += size_t(end - rest.c_str());
        return v;
    }
    // Returns an empty string when no name character follows. It reports nothing itself;
    // ReadEntry() notices when the '(' is missing or the name is not in kStateNames.
    std::string Name()
    {
        Skip();
        const size_t from = m_At;
        while (m_At < m_Text.size() && (std::isalnum(static_cast<unsigned char>(m_Text[m_At])) || m_Text[m_At] == '*'))
            ++m_At;
        return std::string(m_Text.substr(from, m_At - from));
    }
    // Reads entries up to the closing character or the end of the text. A brace block calls this
    // again with `members` set and appends to the same vector, so "AttackGroup() { Attack(...) }"
    // gives two rows in a line: the group with member 0, then the attack with member 1. The
    // closing character is left for the caller to take.
    void ReadList(std::vector<XMonsterStateRow>& rows, bool members, char close)
    {
        for (;;) {
            Skip();
            // Checked before an entry is read, so an empty list, an empty block and a ';' after
            // the last entry are accepted. The empty second lists of most tables come out here
            // with no rows.
            if (m_At >= m_Text.size() || m_Text[m_At] == close) break;
            // A block may also stand on its own, without an entry in front: the JailBotNormal and
            // JailBotLarge tables consist of just one, so their rows are members although the
            // table holds no group.
            if (Take('{')) {
                ReadList(rows, true, '}');
                // The inner list can also stop at the end of the text or at something it does not
                // expect, so the brace has to be checked here.
                if (!Take('}')) return Fail("'}'");
            } else {
                ReadEntry(rows, members);
            }
            Skip();
            // Entries are parted by ';', but a group's block follows its entry with no separator.
            // Seeing '{' therefore also keeps the loop going, and the next round opens the block.
            if (!Take(';') && (m_At >= m_Text.size() || m_Text[m_At] != '{')) break;
        }
    }
    // Reads one entry in three steps: name, arguments into a flat list, then either the expansion
    // of R or one row with its optional fields. The arguments are read before the name is looked
    // up, so an unknown state is reported with the text that follows its ')'.
    void ReadEntry(std::vector<XMonsterStateRow>& rows, bool member)
    {
        const std::string name = Name();
        if (!Take('(')) return Fail("'(' after " + name);
        std::vector<double> args;
        // One flag for the whole entry: it tells that a draw was written, not which argument it
        // belonged to.
        bool random = false;
        while (!Take(')')) {
            // Ends the loop when the ')' is missing, and also after a failed Number(), which
            // leaves the position at the end of the text.
            if (m_At >= m_Text.size()) return Fail("')'");
            // Brackets among the arguments only group ids for the eye; the ids are appended to the
            // same list as the plain numbers. PeriodicIdle(360, 2, [0x09000006, 0x09000007]) has
            // four arguments: 360, 2 and the two ids.
            if (Take('[')) {
                do {
                    const double first = Number();
                    args.push_back(first);
                    if (TakeWord("..")) {
                        const double last = Number();
                        // Both ends are included and `first` is already stored, so
                        // 0x09000006..0x0900000A adds four more ids and gives five in all. The 5
                        // written in front of such a range is an argument of its own; the reader
                        // does not compare it with the length of the range.
                        for (double id = first + 1; id <= last; ++id) args.push_back(id);
                    }
                } while (Take(','));
                if (!Take(']')) return Fail("']'");
            } else {
                args.push_back(Number());
                if (Take('+')) {
                    // Only a bound of 3 is accepted, because the row has just a yes/no field for
                    // the draw and could not carry another bound. The 2 of "2 + random(3)" is
                    // already stored as the argument; the draw itself is only noted.
                    if (!TakeWord("random(") || Number() != 3.0 || !Take(')')) return Fail("random(3)");
                    random = true;
                }
            }
            // The comma is optional here. What really separates arguments is that the next round
            // must find a number, a '[' or the ')'.
            Take(',');
        }
        // Shorthand for the five reactions many kinds share. A kind that differs in even one value
        // writes its rows out instead: the Dogbot turns at 25.13274 in Hit but 12.56637 in
        // HitFatal, and the EW10 minion has another ElectroHit animation.
        if (name == "R") {
            // R needs its argument; at() throws for "R()", which the test framework reports as a
            // failure, where plain indexing would read past the vector.
            const double a = args.at(0);
            // Index of the first of the five new rows, so that the loop below leaves the rows read
            // earlier alone.
            const size_t from = rows.size();
            // The turn rate is the fifth argument, m_Args[4], of Hit and HitFatal; the three rows
            // after them do not depend on it.
            rows.push_back(MonsterState(S::Hit, 0x09000029, 0x0900002A, 0, 0, a, 0, 0));
            rows.push_back(MonsterState(S::HitFatal, 0x09000033, 0x09000032, 0, 0, a, 0, 0));
            rows.push_back(MonsterState(S::ScrambledHit, 0x09000076, 0x09000078, 0x09000077, 3.0));
            rows.push_back(MonsterState(S::ElectroHit, 0x0900007D));
            rows.push_back(MonsterState(S::MagneticHit, 0x090000E9, 0));
            // The rows made by MonsterState() have not been given this reader's list yet. The
            // member flag is not applied here, so R is written at the top level of a table,
            // outside braces.
            for (size_t i = from; i < rows.size(); ++i) rows[i].m_List = m_List;
            return;
        }
        // Starts from the row type's defaults. Whatever the text leaves out stays at its default
        // and is compared as well, so a builder that sets a cooldown its table does not mention
        // fails the test.
        XMonsterStateRow row;
        bool known = false;
        for (const StateName& n : kStateNames)
            if (name == n.name) {
                row.m_State = n.state;
                known = true;
            }
        if (!known) return Fail("a state name");
        // The row has a fixed number of argument slots; without this check the copy below would
        // write past the array.
        if (args.size() > size_t(XMonsterStateRow::kArgs)) return Fail("too many arguments");
        // Slots beyond the given arguments keep their default, which is what lets "AttackGroup()"
        // stand without any.
        for (size_t i = 0; i < args.size(); ++i) row.m_Args[i] = args[i];
        row.m_List = m_List;
        row.m_Member = member ? 1 : 0;
        row.m_RandomCount = random ? 1 : 0;
        // After the ')' a bracket holds fields, not ids. They may come in any order, separated by
        // ';', as in [channel: part 0; cooldown 120; attack flag 0x8], and must stand before a
        // group's '{'.
        if (Take('[')) {
            do {
                // Each keyword is tried in turn; a failed TakeWord() consumes only blanks, so the
                // next one sees the same text.
                if (TakeWord("cooldown")) {
                    row.m_Cooldown = uint16_t(Number());
                } else if (TakeWord("base priority")) {
                    row.m_BasePriority = uint8_t(Number());
                } else if (TakeWord("attack flag")) {
                    row.m_AttackFlags = uint8_t(Number());
                } else if (TakeWord("channel: part")) {
                    // The word "part" belongs to the keyword, so "channel: part 1" leaves just the
                    // 1 to read.
                    row.m_Part = int8_t(Number());
                } else if (TakeWord("group parent: the")) {
                    // The parent is named by its state, not by a row number, so rows can move
                    // within a table without changing it. For JumpTurn of the Dogbot the name read
                    // is "PursueNavMesh"; the word "state" after it only closes the phrase.
                    const std::string parent = Name();
                    for (const StateName& n : kStateNames)
                        if (parent == n.name) row.m_ParentState = int8_t(n.state);
                    if (!TakeWord("state")) return Fail("'state'");
                } else {
                    return Fail("a field");
                }
            } while (Take(';'));
            // Also catches a number that failed inside a field: Fail() moved to the end of the
            // text, so no ']' is found and the row is not added.
            if (!Take(']')) return Fail("']'");
        }
        // Reached only when the entry was read completely, so a half-read entry never becomes an
        // expected row.
        rows.push_back(row);
    }

    // Not owned; see the constructor for how long the text must live.
    std::string_view m_Text;
    // Next character to read, from 0 to the size of the text. It must not go beyond the size,
    // because substr() throws for a start past the end.
    size_t m_At = 0;
    uint8_t m_List;
    // Doubles as the failure flag: empty means that the parse is still good.
    std::string m_Error;
};

// One kind's builder next to its expected rows. Both texts are turned into string_views, so a kind
// without a second list has "" there and never a null pointer.
struct KindTable {
    // Compared by address with the entries of kKindParts to find out whether the kind attaches
    // parts.
    const XMonsterBuild* build;
    // Only a label for failure messages; it takes no part in any comparison.
    const char* kind;
    const char* main;
    const char* second;
};

// Each kind's rows: main list, then second list.
const KindTable kKindTables[] = {
        {&XItemHandler_Test_Monster::kBuild, "Test_Monster",
         "Patrol(0, 5, 0, -1.0); Attack(0x09000025, 0, 2.0, 0.7853982, 1, 0, 0, 1000.0); PeriodicIdle(360, 2, [0x09000006, 0x09000007])",
         ""},
        {&XItemHandler_Monster_Dogbot::kBuild, "Monster_Dogbot",
         "Patrol(0, 5, 0, -1.0); PursueNavMesh(1.5, 0, 5.0); StalkNavMesh(5.0, 7.5, 0x0900002D, 5.0); PatrolNavMesh2(20.0); Attack(0x09000027, 0, 2.0, 0.2617994, 1, 0, 0, 1000.0); Hit(0x09000029, 0x0900002A, 0, 0, 25.13274, 0, 0); HitFatal(0x09000033, 0x09000032, 0, 0, 12.56637, 0, 0); ScrambledHit(0x09000076, 0x09000078, 0x09000077, 3.0); ElectroHit(0x0900007D); MagneticHit(0x090000E9, 0); PeriodicIdle(360, 5, [0x09000006..0x0900000A]); JumpTurn(0x09000026, 1.308997, 0.07853982, 1.0, 3.0) [group parent: the PursueNavMesh state; cooldown 60]",
         ""},
        {&XItemHandler_Monster_2Rockets::kBuild, "Monster_2Rockets",
         "Patrol(0, 5, 0, -1.0); PatrolNavMesh2(20.0); PeriodicIdle(360, 2, [0x09000006, 0x09000007]); R(12.56637); AttackGroup() { TurnAttack(0x09000025, 0x09000026, 1.9, 15.0, 0.01745329, 3.141593, 1000.0) [cooldown 120]; TurnAttack(0x09000027, 0x09000026, 0, 2.0, 0.01745329, 3.141593, 1000.0) [cooldown 30] }; PursueNavMesh(1.5, 0, 5.0); StalkNavMesh(5.0, 7.5, 0, 5.0)",
         ""},
        {&XItemHandler_Monster_SpikeBot::kBuild, "Monster_SpikeBot",
         "Patrol(0, 5, 0, -1.0); PatrolNavMesh2(20.0); PeriodicIdle(120, 5, [0x09000006..0x0900000A]); R(12.56637); Defend(0x0900002F, 0x09000031, 0x09000030, 7.0, 10.0, 0x090000EA)",
         ""},
        {&XItemHandler_Monster_SawBot::kBuild, "Monster_SawBot",
         "Patrol(0, 5, 0, -1.0); PursueNavMesh(1.5, 0, -100.0); PatrolNavMesh2(20.0); PeriodicIdle(120, 1, [0x09000006]); R(12.56637); AttackGroup() { Attack(0x09000025, 0, 1.5, 0.2617994, 1, 0, 0, 1000.0); Attack(0x09000027, 0, 1.5, 0.2617994, 1, 0, 0, 1000.0); Attack(0x09000037, 0, 2.0, 0.2617994, 1, 0, 0, 1000.0) [cooldown 60] }; StalkNavMesh(5.0, 7.5, 0, 0)",
         ""},
        {&XItemHandler_Monster_ShuntBot::kBuild, "Monster_ShuntBot",
         "Patrol(0, 5, 0, -1.0); PursueNavMesh(1.5, 0, -100.0); PatrolNavMesh2(20.0); StalkNavMesh(6.0, 8.0, 0, 0); PeriodicIdle(120, 2, [0x09000006, 0x09000007]); Hit(0, 0x0900002A, 0x0900003C, 0x0900003D, 12.56637, 0, 0); HitFatal(0, 0x09000032, 0x0900003A, 0x0900003B, 12.56637, 0, 0); ScrambledHit(0x09000076, 0x09000078, 0x09000077, 3.0); ElectroHit(0x0900007D); MagneticHit(0x090000E9, 0); ChargeAttack(0, 10.0, 0.08726646, 0x09000027, 0x09000038, 0x09000039, 0x09000037, 1) [attack flag 0x1]",
         ""},
        {&XItemHandler_Monster_ShuntBot_Boss::kBuild, "Monster_ShuntBot_Boss",
         "Patrol(0, 5, 0, -1.0); PursueNavMesh(1.5, 0, -100.0); PatrolNavMesh2(20.0); StalkNavMesh(5.0, 7.5, 0, 0); PeriodicIdle(120, 2, [0x09000006, 0x09000007]); HitFatal(0, 0x09000032, 0x0900003A, 0x0900003B, 12.56637, 0, 0); ChargeAttack(0, 25.0, 0.01745329, 0x09000027, 0x09000038, 0x09000039, 0x09000037, 1) [attack flag 0x1]",
         ""},
        {&XItemHandler_Monster_TurretBot::kBuild, "Monster_TurretBot",
         "PeriodicIdle(180, 2, [0x09000006, 0x09000007]); Hit(0x0900002A, 0, 0, 0, 0, 0, 0); HitFatal(0x09000033, 0x09000032, 0x0900003A, 0x0900003B, 12.56637, 0, 0); AttackGroup() { HeadtrackAttack(0x09000025, 0, 15.0, 0.01745329, 1.5) [cooldown 120; attack flag 0x8] }; MagneticHit(0x090000E9, 0); ScrambledHit(0, 0x09000004, 0, 5.0)",
         ""},
        {&XItemHandler_Monster_JailBot::kBuild, "Monster_JailBot",
         "Patrol(0, 5, 0, -1.0); PursueNavMesh(1.5, 0, 5.0); PatrolNavMesh2(20.0); StalkNavMesh(5.0, 7.5, 0x0900002D, 5.0); PeriodicIdle(180, 4, [0x09000006..0x09000009]); Hit(0x09000029, 0x0900002A, 0, 0, 12.56637, 0, 0); HitFatal(0x09000033, 0x09000032, 0, 0, 12.56637, 0, 0); AttackGroup(); ScrambledHit(0x09000076, 0x09000078, 0x09000077, 3.0); ElectroHit(0x0900007D); MagneticHit(0x090000E9, 0)",
         ""},
        {&XItemHandler_Monster_JailBotNormal::kBuild, "Monster_JailBotNormal",
         "{ Attack(0x09000025, 0, 2.0, 0.2617994, 1, 0, 0, 1000.0); Attack(0x09000027, 2.0, 4.0, 0.122173, 1, 0, 0, 1000.0) [cooldown 30] }",
         ""},
        {&XItemHandler_Monster_JailBotLarge::kBuild, "Monster_JailBotLarge",
         "{ Attack(0x09000025, 0, 3.0, 0.2617994, 1, 0, 0, 1000.0) }",
         ""},
        {&XItemHandler_Monster_ConstructionBot::kBuild, "Monster_ConstructionBot",
         "Patrol(0, 5, 0, -1.0); PursueNavMesh(1.5, 0, 5.0); PatrolNavMesh2(20.0); StalkNavMesh(5.0, 7.5, 0x0900002D, 5.0); R(12.56637); AttackGroup() { Attack(0x09000025, 0, 1.5, 0.2617994, 1, 0, 0, 1000.0); Attack(0x09000027, 1.0, 3.0, 0.2617994, 1, 0, 0, 1000.0) [cooldown 120] }; PeriodicIdle(180, 2, [0x09000006, 0x09000007])",
         ""},
        {&XItemHandler_Monster_GuardBot::kBuild, "Monster_GuardBot",
         "Patrol(0, 5, 0, -1.0); PursueNavMesh(1.5, 0, -100.0); StalkNavMesh(5.0, 7.5, 0, 0); PatrolNavMesh2(20.0); R(12.56637); AttackGroup() [cooldown 60] { TurnAttack(0x09000025, 0x09000003, 0, 12.0, 0.01745329, 6.283185, 1000.0) [cooldown 60] }; CircleTarget(15.0, 18.0, 10.0, 2)",
         ""},
        {&XItemHandler_Monster_ShieldBot::kBuild, "Monster_ShieldBot",
         "Patrol(0, 5, 0, -1.0); PursueNavMesh(1.5, 0, 5.0); StalkNavMesh(5.0, 7.5, 0x0900002D, 5.0); PatrolNavMesh2(20.0); PeriodicIdle(180, 2, [0x09000006, 0x09000007]); R(12.56637); AttackGroup() { Attack(0x09000025, 0, 2.0, 0.08726646, 1, 0, 0, 1000.0); TurnAttack(0x09000027, 0x09000003, 2.0, 15.0, 0.01745329, 6.283185, 1.0) [cooldown 30] }",
         ""},
        {&XItemHandler_Monster_SecurityBot::kBuild, "Monster_SecurityBot",
         "Patrol(0, 5, 0, -1.0); PursueNavMesh(1.5, 0, 5.0); StalkNavMesh(5.0, 7.5, 0x0900002D, 5.0); PatrolNavMesh2(20.0); PeriodicIdle(180, 2, [0x09000006, 0x09000007]); R(12.56637); AttackGroup() { Attack(0x09000025, 0, 2.0, 0.5235988, 1, 0, 0, 1000.0); Attack(0x09000027, 3.0, 4.5, 0.5235988, 1, 0, 0, 1000.0) [cooldown 120] }",
         ""},
        {&XItemHandler_Monster_EB07_MineBot::kBuild, "Monster_EB07_MineBot",
         "Patrol(0, 5, 0, -1.0); PatrolNavMesh2(20.0); PeriodicIdle(180, 2, [0x09000006, 0x09000007]); R(12.56637); FleeNavMesh(12.0, 16.0); AttackGroup() { Attack(0x09000025, 0, 15.0, 3.141593, 1, 0, 0, 1000.0) [cooldown 120; base priority 81]; LoopAttack(5.0, 19.0, 0.7853982, 0x0900003E, 0x0900003F, 0x09000040, 5, 3.141593, 1) [cooldown 120] }",
         ""},
        {&XItemHandler_Monster_ThiefBot::kBuild, "Monster_ThiefBot",
         "Patrol(0, 5, 0, -1.0); PursueNavMesh(1.5, 0, -100.0); PatrolNavMesh2(20.0); PeriodicIdle(180, 2, [0x09000006, 0x09000007]); R(12.56637); AttackGroup() { Attack(0x09000025, 0, 2.0, 0.2617994, 1, 0, 0, 1000.0); Attack(0x09000027, 1.0, 3.0, 0.2617994, 1, 0, 0, 1000.0) [cooldown 120] }; StalkNavMesh(5.0, 7.5, 0, 0)",
         ""},
        {&XItemHandler_Monster_SpinTop::kBuild, "Monster_SpinTop",
         "Patrol(0, 5, 0, -1.0); BounceNavMesh(0.8, 12.56637, 0x09000029); HitFatal(0x09000033, 0x09000032, 0, 0, 12.56637, 1, 1.0); ScrambledHit(0x09000076, 0x09000078, 0x09000077, 3.0); ElectroHit(0x0900007D); MagneticHit(0x090000E9, 0)",
         ""},
        {&XItemHandler_Monster_EQ02_MineBot::kBuild, "Monster_EQ02_MineBot",
         "Patrol(0, 5, 0, -1.0); PeriodicIdle(180, 2, [0x09000006, 0x09000007]); Flee(12.0, 16.0); AttackGroup() { LoopAttack(5.0, 19.0, 0.7853982, 0x0900003E, 0x0900003F, 0x09000040, 3, 3.141593, 1) [cooldown 120; base priority 81] }; R(3.141593)",
         ""},
        {&XItemHandler_Monster_Sweeper::kBuild, "Monster_Sweeper",
         "PeriodicIdle(180, 2, [0x09000006, 0x09000007]); PursueNavMesh(1.5, 0, -100.0); StalkNavMesh(5.0, 7.5, 0, 0); PatrolNavMesh2(20.0); R(12.56637); AttackGroup() { Attack(0x09000025, 0, 2.0, 0.2617994, 1, 0, 0, 1000.0); Attack(0x09000027, 2.0, 4.0, 0.2617994, 1, 0, 0, 1000.0) [cooldown 120] }",
         ""},
        {&XItemHandler_Monster_EP02_Turret::kBuild, "Monster_EP02_Turret",
         "AttackGroup() { PitchedTurretAttack(0x09000001, 0x09000025, 0, 20.0, 0.2617994, 0, 1.570796, 0.02617994, 0x1AF0015D, 0x1AF0015D) [channel: part 0; cooldown 120; attack flag 0x8] }; HitFatal(0x09000033, 0, 0, 0, 0, 0, 0) [channel: part 0]; ScrambledHit(0, 0x09000001, 0, 5.0)",
         "TrackTarget(20.0, 0); ScrambledHit(0, 0x09000003, 0, 5.0)"},
        {&XItemHandler_Monster_EP04_Turret::kBuild, "Monster_EP04_Turret",
         "AttackGroup() { Attack(0x09000025, 0, 14.0, 0.08726646, 1, 0, 0, 1000.0) [cooldown 420; channel: part 0; attack flag 0x8] }; Hit(0x09000029, 0, 0, 0, 0, 0, 0) [channel: part 0]; HitFatal(0x09000033, 0, 0, 0, 0, 0, 0) [channel: part 0]; ScrambledHit(0, 0x09000001, 0, 5.0) [channel: part 0]",
         "TrackTarget(20.0, 0); ScrambledHit(0, 0x09000003, 0, 5.0)"},
        {&XItemHandler_Monster_EP05_Turret::kBuild, "Monster_EP05_Turret",
         "TrackTarget(10.0, 0); Deactivate(0x09000078, 10.0, 1); Activate(0x09000077)",
         "TrackTarget(10.0, 0x09000087) [channel: part 0]; Deactivate(0x0900008D, 10.0, 0) [channel: part 0]; Activate(0x0900008C) [channel: part 0]; Idle(0x09000087) [channel: part 0]; Attack(0x09000025, 0, 10.0, 0.2617994, 1, 0, 0, 1000.0) [channel: part 0]; HitFatal(0x09000033, 0, 0, 0, 0, 0, 0) [channel: part 0]"},
        {&XItemHandler_Monster_EP06_Turret::kBuild, "Monster_EP06_Turret",
         "PitchedTurretAttack(0x09000088, 0x09000027, 0, 14.0, 0.01745329, 0, -0.4363323, 0.02617994, 0, 0) [cooldown 120; channel: part 1]; Hit(0x0900002A, 0, 0, 0, 0, 0, 0) [channel: part 1]; MagneticHit*(0x0900002A, 0) [channel: part 1]; ScrambledHit(0, 0x09000088, 0, 5.0) [channel: part 1]",
         "TrackTarget(10.0, 0); PitchedTurretAttack(0x09000087, 0x09000025, 0, 14.0, 0.01745329, 0, -0.4363323, 0.02617994, 0, 0) [cooldown 120; channel: part 0]; Hit(0x09000029, 0, 0, 0, 0, 0, 0) [channel: part 0]; MagneticHit(0x09000087, 0) [channel: part 0]; HitFatal(0x09000033, 0, 0, 0, 0, 0, 0) [channel: part 0]; ScrambledHit(0, 0x09000087, 0, 5.0) [channel: part 0]"},
        {&XItemHandler_Monster_MalfBot::kBuild, "Monster_MalfBot",
         "Patrol(0, 5, 0, -1.0); PeriodicIdle(180, 2, [0x09000006, 0x09000007]); PatrolNavMesh2(20.0); PursueNavMesh(1.5, 0x09000027, -100.0); ScrambledHit(0x09000076, 0x09000078, 0x09000077, 3.0); ElectroHit(0x0900007D); MagneticHit(0x090000E9, 0); AttackGroup() { Attack(0x09000025, 0, 4.5, 0.5235988, 1, 0, 0, 1000.0) [cooldown 120]; Attack(0x09000037, 0, 1.5, 0.5235988, 1, 0, 0, 1000.0) [cooldown 120] }; HitFatal(0x09000033, 0, 0, 0, 0, 0, 0)",
         ""},
        {&XItemHandler_Monster_EW07_Dodgem::kBuild, "Monster_EW07_Dodgem",
         "BounceNavMesh(1.1, 12.56637, 0x09000029); ScrambledHit(0x09000076, 0x09000078, 0x09000077, 3.0); MagneticHit(0x090000E9, 3.141593); HitFatal(0x09000033, 0, 0, 0, 12.56637, 1, 1.0)",
         "Idle(0x09000087) [channel: part 0]; Attack(0x09000027, 0, 8.0, 6.283185, 0, 0, 0, 1000.0) [channel: part 0; attack flag 0x2]; ScrambledHit(0x0900008B, 0x0900008D, 0x0900008C, 3.0) [channel: part 0]"},
        {&XItemHandler_Monster_EW09_Armoured::kBuild, "Monster_EW09_Armoured",
         "Patrol(0, 6, 0.4, 3.141593); AttackGroup() { MovingAttack(0x09000025, 2.0, 4.0, 0.5235988, 0.4, 1) [cooldown 60] }",
         ""},
        {&XItemHandler_Monster_EB11_MagnaBot::kBuild, "Monster_EB11_MagnaBot",
         "Patrol(0, 9, 0.4, 3.141593); AlertIdle(0x09000004, 0, 12.0, 13.0, 6.283185); TurnToFace(0.01745329, 3.141593, 0, 12.0, 13.0); PursueNavMesh(1.5, 0, 5.0); StalkNavMesh(5.0, 7.5, 0x0900002D, 5.0); PatrolNavMesh2(20.0); Attack(0x09000025, 0, 9.0, 0.01919862, 1, 0, 0, 1000.0); Hit(0x09000029, 0x0900002A, 0, 0, 0, 0, 0); HitFatal(0x09000033, 0x09000032, 0, 0, 0, 0, 0); ScrambledHit(0x09000076, 0x09000078, 0x09000077, 3.0); ElectroHit(0x0900007D)",
         ""},
        {&XItemHandler_Monster_EB10_RollerBot::kBuild, "Monster_EB10_RollerBot",
         "Patrol(0, 1, 0.1, -1.0); Pursue(60.0, 20.0); MovingAttack(0x09000027, 0, 3.0, 0.2617994, 1.0, 1) [cooldown 30]; Hit(0x09000029, 0x0900002A, 0, 0, 3.141593, 0, 0); HitFatal(0x09000033, 0x09000032, 0, 0, 3.141593, 0, 0); FollowNetworkPath(0x0B000049, 1.0, 2 + random(3), 0) [base priority 31]",
         ""},
        {&XItemHandler_Monster_EW08_Flambe::kBuild, "Monster_EW08_Flambe",
         "Patrol(0, 3, 0, -1.0); PursueNavMesh(1.5, 0, -100.0); PatrolNavMesh2(20.0); TurnAttack(0x09000027, 0x09000003, 0, 12.0, 0.01745329, 6.283185, 2.0) [cooldown 60]; CircleTarget(15.0, 18.0, 10.0, 2); R(3.141593)",
         ""},
        {&XItemHandler_Monster_EQ04_Mine::kBuild, "Monster_EQ04_Mine",
         "Patrol(0, 3, 0, -1.0); Fall(0x09000003, 0.5, 0, 0); Pursue(15.0, 1.0)",
         ""},
        {&XItemHandler_Monster_EF01_Mine::kBuild, "Monster_EF01_Mine",
         "Patrol(0, 3, 0, -1.0); PeriodicIdle(180, 2, [0x09000006, 0x09000007]); ElectroHit(0x0900007D); MagneticHit(0x090000E9, 0); PatrolNavMesh2(20.0)",
         ""},
        {&XItemHandler_Monster_EQ03_Spider::kBuild, "Monster_EQ03_Spider",
         "Patrol(0, 7, 0, -1.0); ScrambledHit(0x09000076, 0x09000078, 0x09000077, 3.0); AttackGroup() { TurnAttack(0x09000037, 0, 5.0, 15.0, 0.2617994, 0, 1000.0) [cooldown 600] }; ElectroHit(0x0900007D); MagneticHit(0x090000E9, 0)",
         ""},
        {&XItemHandler_Monster_EB12_EvilBot::kBuild, "Monster_EB12_EvilBot",
         "Patrol(0, 3, 0, -1.0); PursueNavMesh(1.5, 0, 5.0); StalkNavMesh(5.0, 7.5, 0x0900002D, 5.0); PatrolNavMesh2(20.0); AttackGroup() { Attack(0x09000025, 0, 1.5, 0.2617994, 1, 0, 0, 1000.0); Attack(0x09000027, 1.3, 2.5, 0.2617994, 1, 0, 0, 1000.0) [cooldown 120] }; R(6.283185)",
         ""},
        {&XItemHandler_Monster_EW10_Minion::kBuild, "Monster_EW10_Minion",
         "Patrol(0, 3, 0, -1.0); PeriodicIdle(180, 2, [0x09000006, 0x09000007]); PursueNavMesh(1.5, 0, -100.0); StalkNavMesh(5.0, 7.5, 0, 0); PatrolNavMesh2(20.0); AttackGroup() { Attack(0x09000025, 0, 1.5, 0.2617994, 1, 0, 0, 1000.0) [cooldown 120]; Attack(0x09000027, 0, 1.5, 0.2617994, 1, 0, 0, 1000.0) [cooldown 120] }; Hit(0x09000029, 0x0900002A, 0, 0, 12.56637, 0, 0); HitFatal(0x09000033, 0x09000032, 0, 0, 12.56637, 0, 0); ScrambledHit(0x09000076, 0x09000078, 0x09000077, 3.0); ElectroHit(0x090000B1); MagneticHit(0x090000E9, 0)",
         ""},
        {&XItemHandler_Monster_EB14_Minion::kBuild, "Monster_EB14_Minion",
         "Patrol(0, 3, 0, -1.0); PeriodicIdle(180, 2, [0x09000006, 0x09000007]); PursueNavMesh(1.5, 0, 5.0); StalkNavMesh(5.0, 7.5, 0x0900002D, 5.0); PatrolNavMesh2(20.0); AttackGroup() { Attack(0x09000025, 0, 2.0, 0.2617994, 1, 0, 0, 1000.0) [cooldown 120]; Attack(0x09000027, 0, 2.0, 0.2617994, 1, 0, 0, 1000.0) [cooldown 120] }; Hit(0x09000029, 0x0900002A, 0, 0, 12.56637, 0, 0); HitFatal(0x09000033, 0x09000032, 0, 0, 12.56637, 0, 0); ScrambledHit(0x09000076, 0x09000078, 0x09000077, 3.0); ElectroHit(0x090000B1); MagneticHit(0x090000E9, 0)",
         ""},
        {&XItemHandler_Monster_EB13_KnightBot::kBuild, "Monster_EB13_KnightBot",
         "Patrol(0, 7, 0, -1.0); PursueNavMesh(1.5, 0, 5.0); StalkNavMesh(5.0, 7.5, 0x0900002D, 5.0); PatrolNavMesh2(20.0); PeriodicIdle(180, 2, [0x09000006, 0x09000007]); AttackGroup() { Attack(0x09000025, 0, 2.0, 0.2617994, 1, 0, 0, 1000.0); TurnAttack(0x09000027, 0x09000003, 3.0, 12.0, 0.01745329, 6.283185, 1000.0) [cooldown 60]; Attack(0x09000037, 1.0, 3.0, 0.2617994, 1, 0, 0, 1000.0) [cooldown 60] }; R(6.283185)",
         "LoopAttack(0, 8.0, 6.283185, 0x0900003E, 0x0900003F, 0x09000040, -1, 0, 0) [channel: part 0; attack flag 0x2]"},
        {&XItemHandler_Monster_EB15_Launcher::kBuild, "Monster_EB15_Launcher",
         "Patrol(0, 7, 0, -1.0); PursueNavMesh(1.5, 0, -100.0); StalkNavMesh(7.0, 10.0, 0x0900002D, 5.0); PatrolNavMesh2(20.0); PeriodicIdle(180, 2, [0x09000006, 0x09000007]); R(6.283185); AttackGroup() { Attack(0x09000027, 0, 2.0, 0.2617994, 1, 0, 0, 1000.0) }; TurnAttack(0x09000025, 0, 2.0, 15.0, 0.01745329, 6.283185, 1000.0) [cooldown 120; attack flag 0x8]",
         ""},
        {&XItemHandler_Monster_EB16_KnuckleBot::kBuild, "Monster_EB16_KnuckleBot",
         "Patrol(0, 7, 0, -1.0); PursueNavMesh(1.5, 0, 5.0); StalkNavMesh(5.0, 7.5, 0x0900002D, 5.0); PatrolNavMesh2(20.0); PeriodicIdle(180, 2, [0x09000006, 0x09000007]); R(6.283185); AttackGroup() { Attack(0x09000025, 0, 1.5, 0.2617994, 1, 0, 0, 1000.0) [cooldown 120]; Attack(0x09000027, 0, 2.5, 0.2617994, 1, 0, 0, 1000.0) [cooldown 120] }",
         ""},
        {&XItemHandler_Monster_EW11_FatBot::kBuild, "Monster_EW11_FatBot",
         "Patrol(0, 7, 0, -1.0); PursueNavMesh(1.5, 0, -100.0); StalkNavMesh(5.0, 7.5, 0, 0); PatrolNavMesh2(20.0); PeriodicIdle(180, 2, [0x09000006, 0x09000007]); R(3.141593); AttackGroup() { Attack(0x09000025, 0, 2.0, 0.2617994, 1, 0, 0, 1000.0) [cooldown 60] }",
         ""},
        {&XItemHandler_Monster_EF03_EvilBot::kBuild, "Monster_EF03_EvilBot",
         "Patrol(0, 7, 0, -1.0); PursueNavMesh(1.5, 0, -100.0); StalkNavMesh(5.0, 7.5, 0, 0); PatrolNavMesh2(20.0); PeriodicIdle(180, 2, [0x09000006, 0x09000007]); R(3.141593); AttackGroup() { Attack(0x09000025, 0, 1.0, 0.2617994, 1, 0, 0, 1000.0); Attack(0x09000027, 1.0, 1.5, 0.2617994, 1, 0, 0, 1000.0) [cooldown 60] }",
         ""},
        {&XItemHandler_Monster_EM07_PiranhaBot::kBuild, "Monster_EM07_PiranhaBot",
         "Attack(0x09000027, 0, 8.0, 6.283185, 0, 0, 0, 1000.0)",
         ""},
};

// Expected parts of the kinds that attach some. A kind in kKindTables that has no entry here is
// expected to attach none, so a builder that gains a part needs an entry.
struct KindParts {
    const XMonsterBuild* build;
    const char* kind;
    // Compared index by index, so the order counts. The two parts of EP06 come from the same file
    // and differ in entity and bone; swapped, they would fail.
    std::vector<XMonsterPart> parts;
};

// The parts attached before the states: file, animation entity, bone, position and
// direction markers, mode.
const KindParts kKindParts[] = {
    {&XItemHandler_Monster_EP02_Turret::kBuild, "EP02_Turret", {{0x01000036, 0x03000012, 0x0E000070, 0, 0, 1}}},
    {&XItemHandler_Monster_EP04_Turret::kBuild, "EP04_Turret", {{0x0100003E, 0x03000012, 0x0E000071, 0, 0, 1}}},
    {&XItemHandler_Monster_EP05_Turret::kBuild, "EP05_Turret",
     {{0x01000035, 0x03000012, 0x0E000070, 0x10000019, 0, 1}}},
    {&XItemHandler_Monster_EP06_Turret::kBuild, "EP06_Turret",
     {{0x0100003A, 0x03000012, 0x0E000070, 0, 0, 1}, {0x0100003A, 0x03000013, 0x0E000071, 0, 0, 1}}},
    {&XItemHandler_Monster_EW07_Dodgem::kBuild, "EW07_Dodgem",
     {{0x0100003C, 0x03000012, 0x0E000070, 0x10000019, 0, 1}}},
    {&XItemHandler_Monster_EB13_KnightBot::kBuild, "EB13_KnightBot",
     {{0x0100004E, 0x03000012, 0x0E000070, 0x10000019, 0x1000001A, 0}}},
};

// One row against its expected row, field by field.
void ExpectRow(const XMonsterStateRow& got, const XMonsterStateRow& want, const std::string& where)
{
    // Compared as int so that a failure prints the state's number. EXPECT is used throughout, so
    // one run shows each field that differs and not just the first.
    EXPECT_EQ(int(got.m_State), int(want.m_State)) << where;
    // Exact comparison with no tolerance, over the unused slots too. An angle in a table must
    // therefore be written with the same digits as in the builder: 0.2617994 and 0.26179939 are
    // different values here.
    for (int i = 0; i < XMonsterStateRow::kArgs; ++i) EXPECT_EQ(got.m_Args[i], want.m_Args[i]) << where << " argument " << i;
    EXPECT_EQ(got.m_Cooldown, want.m_Cooldown) << where << " cooldown";
    EXPECT_EQ(got.m_BasePriority, want.m_BasePriority) << where << " base priority";
    EXPECT_EQ(got.m_ParentState, want.m_ParentState) << where << " group parent";
    // Fields that a table leaves out are compared at their defaults, so an unexpected channel is
    // caught as well as a wrong one.
    EXPECT_EQ(got.m_Part, want.m_Part) << where << " channel";
    EXPECT_EQ(got.m_AttackFlags, want.m_AttackFlags) << where << " attack flag";
    EXPECT_EQ(got.m_Member, want.m_Member) << where << " attack-group member";
    EXPECT_EQ(got.m_RandomCount, want.m_RandomCount) << where << " drawn count";
}

}  // namespace

// Every kind's builder rows, list by list and in order, as its table gives them.
TEST(MonsterKindTables, RowsOfEveryKind)
{
    for (const KindTable& k : kKindTables) {
        // Puts the kind's name on the failures raised in this round, including those from
        // ExpectRow(), whose own text gives only list and row.
        SCOPED_TRACE(k.kind);
        // The index into this array is the list number that the rows carry: 0 for the main list, 1
        // for the second.
        const char* texts[2] = {k.main, k.second};
        for (uint8_t list = 0; list < 2; ++list) {
            RowReader reader(texts[list], list);
            const std::vector<XMonsterStateRow> want = reader.Read();
            // A table that cannot be read would only give misleading row differences, so the test
            // ends here. ASSERT leaves the whole test body: the kinds after this one are not
            // checked in that run.
            ASSERT_EQ(reader.Error(), "") << "list " << int(list);
            std::vector<XMonsterStateRow> got;
            // The builder keeps the rows of both lists in one array. Picking them out by list
            // keeps their order within the list, while the way the two lists are interleaved in
            // the builder does not matter.
            for (int i = 0; i < k.build->m_RowCount; ++i)
                if (k.build->m_Rows[i].m_List == list) got.push_back(k.build->m_Rows[i]);
            // Has to stop the test on a difference, since the loop below indexes both vectors with
            // the same i.
            ASSERT_EQ(got.size(), want.size()) << "list " << int(list);
            for (size_t i = 0; i < want.size(); ++i)
                ExpectRow(got[i], want[i], "list " + std::to_string(list) + " row " + std::to_string(i));
        }
        // Only the kinds below attach parts.
        bool listed = false;
        // Matches on the address of the build, so each kind has to use its own kBuild object, as
        // the tables do.
        for (const KindParts& p : kKindParts) listed = listed || p.build == k.build;
        // Listed kinds are left to the AttachedParts test, which checks their count and contents.
        if (!listed) {
            EXPECT_EQ(k.build->m_PartCount, 0);
        }
    }
}

// The parts the builders attach, in order.
TEST(MonsterKindTables, AttachedParts)
{
    for (const KindParts& k : kKindParts) {
        SCOPED_TRACE(k.kind);
        // Guards the indexing below: with fewer parts than expected, m_Parts would be read past
        // its end. The cast avoids comparing a signed count with an unsigned size.
        ASSERT_EQ(size_t(k.build->m_PartCount), k.parts.size());
        for (size_t i = 0; i < k.parts.size(); ++i) {
            const XMonsterPart& got = k.build->m_Parts[i];
            const XMonsterPart& want = k.parts[i];
            EXPECT_EQ(got.m_File, want.m_File) << i;
            EXPECT_EQ(got.m_Entity, want.m_Entity) << i;
            // The index printed with each check is the part's position in the builder, which tells
            // the two EP06 parts apart.
            EXPECT_EQ(got.m_Bone, want.m_Bone) << i;
            EXPECT_EQ(got.m_Position, want.m_Position) << i;
            EXPECT_EQ(got.m_Direction, want.m_Direction) << i;
            EXPECT_EQ(got.m_Mode, want.m_Mode) << i;
        }
    }
}

// The reader itself: the shorthand it expands, so that the tables above mean what they say.
TEST(MonsterKindTables, ReaderExpandsTheShorthand)
{
    // Covers each form of the notation once: an id range, R, a group with its own field and a
    // member, a draw, a channel and a group parent. List 1 is passed, not 0, so that a row left at
    // list 0 would show up.
    RowReader reader("PeriodicIdle(180, 3, [0x09000006..0x09000008]); R(2.0); AttackGroup() [cooldown 60] "
                     "{ Attack(0x09000025, 0, 1.5) [cooldown 120; base priority 81; attack flag 0x8] }; "
                     "FollowNetworkPath(0x0B000049, 1.0, 2 + random(3), 0) [channel: part 1]; "
                     "JumpTurn(0x09000026) [group parent: the PursueNavMesh state]",
                     1);
    const std::vector<XMonsterStateRow> rows = reader.Read();
    ASSERT_EQ(reader.Error(), "");
    // 1 for PeriodicIdle, 5 for R, 1 for the group, 1 for its member and 1 each for the last two
    // entries.
    ASSERT_EQ(rows.size(), 10u);
    EXPECT_EQ(rows[0].m_State, S::PeriodicIdle);
    // 180 and 3 fill slots 0 and 1, the range fills 2 to 4; its last id lands in slot 4 and slot 5
    // stays at 0.
    EXPECT_EQ(rows[0].m_Args[4], double(0x09000008));
    EXPECT_EQ(rows[0].m_Args[5], 0.0);
    EXPECT_EQ(rows[1].m_State, S::Hit);
    EXPECT_EQ(rows[1].m_Args[4], 2.0);
    // The last of R's five rows, at indexes 1 to 5; the group that follows must come right after
    // it.
    EXPECT_EQ(rows[5].m_State, S::MagneticHit);
    EXPECT_EQ(rows[6].m_State, S::AttackGroup);
    EXPECT_EQ(rows[6].m_Cooldown, 60);
    // The group itself is not a member; only what stands inside its braces is.
    EXPECT_EQ(rows[6].m_Member, 0);
    EXPECT_EQ(rows[7].m_Member, 1);
    EXPECT_EQ(rows[7].m_BasePriority, 81);
    EXPECT_EQ(rows[7].m_AttackFlags, 0x8);
    EXPECT_EQ(rows[7].m_Args[2], 1.5);
    EXPECT_EQ(rows[8].m_RandomCount, 1);
    // The count keeps its fixed part, 2, in its own slot; the draw adds no argument, so the value
    // after it is still in slot 3.
    EXPECT_EQ(rows[8].m_Args[2], 2.0);
    EXPECT_EQ(rows[8].m_Args[3], 0.0);
    EXPECT_EQ(rows[8].m_Part, 1);
    EXPECT_EQ(rows[9].m_ParentState, int8_t(S::PursueNavMesh));
    // Includes the rows that R expands to, which get their list on a separate path from ordinary
    // entries.
    for (const XMonsterStateRow& r : rows) EXPECT_EQ(r.m_List, 1);
    // The ')' is missing after the 5. The argument loop then meets ';' where it needs a number and
    // fails there, and "Nonsense" is never looked at.
    RowReader bad("Patrol(0, 5; Nonsense(1)", 0);
    bad.Read();
    EXPECT_NE(bad.Error(), "");
}
