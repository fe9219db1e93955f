#pragma once
// The game's smallest playable data set: the index "Filelist.bin" with its volume,
// holding the front-end level and a test level (each a two-zone map at map-table
// entry 0), the font file with its two font sub-files (the HUD's text and button
// fonts), the language text file with its text sub-files (see TextFile), and the
// sound data: the sound project file, the stream-initialisation file,
// the sample information file, the common bank and the level bank that both levels
// load (a click, a chime and a noise burst, synthesised and stored as IMA ADPCM) and a
// music stream for each level (a few seconds of a chord, looping). The first zone of
// each level's map plays its music; the front end's also plays the chime, again every
// few seconds. Variants add the empty screen files, or leave out a level's file or its
// map. The test level's map holds always-live triggers and the player's entry (see
// TestLevelTriggers); the pattern lists are a file of their own, and so are the player's
// and the watch-bot's geometry.
#include "Kordwell/core/HashCode.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace TestSupport {

class GeoFileBuilder;
struct CollisionMeshSpec;
struct MapSpec;
struct MeshSpec;
class TriggerTableBuilder;

class GameDataSet {
public:
    // ---- Bodies ----
    // What a player sees of the levels' actors: each kind is a box of a colour of its own
    // (a one-colour texture, `texture`, on the mesh entity `mesh`, both in the actor's
    // file), `size` across (x, y, z) with its centre `rise` above the actor's origin,
    // drawn only: it answers no query, so it changes no contact. A skinned actor's skin
    // draws it on its root bone, a pickup's model is the box itself, and a device's or
    // a scripted boss's script shows it on a channel of its own.
    struct Body {
        HashCode mesh, texture;
        uint8_t colour[3];  // red, green, blue
        float size[3];
        float rise;
    };
    // The body's texture and mesh, into the actor's file.
    static void AddBody(GeoFileBuilder& b, const Body& body);
    static constexpr Body kHeroBody = {0x02000320, 0x06000320, {0x30, 0x60, 0xE0}, {0.8f, 1.6f, 0.8f}, 0.8f};
    static constexpr Body kWatchBotBody = {0x02000321, 0x06000321, {0x20, 0xD0, 0xD0}, {0.4f, 0.3f, 0.5f}, 0.0f};
    // The monster kinds of the character file (the rolling monster, the spinning top,
    // the fish, the final boss's rider), the dog bot, the non-player character, the
    // turret and its gun.
    static constexpr Body kMonsterBody = {0x02000322, 0x06000322, {0xF0, 0x80, 0x10}, {0.8f, 0.8f, 0.8f}, 0.4f};
    static constexpr Body kDogbotBody = {0x02000323, 0x06000323, {0xD0, 0x20, 0x20}, {0.8f, 0.7f, 1.1f}, 0.35f};
    static constexpr Body kNpcBody = {0x02000324, 0x06000324, {0x30, 0xB0, 0x40}, {0.7f, 1.5f, 0.7f}, 0.75f};
    static constexpr Body kTurretBody = {0x02000325, 0x06000325, {0x90, 0x30, 0xC0}, {1.0f, 0.8f, 1.0f}, 0.4f};
    static constexpr Body kTurretGunBody = {0x02000326, 0x06000326, {0x60, 0x10, 0x80}, {0.3f, 0.3f, 1.0f}, 0.0f};
    // The devices: the switch and the light, the door, the fan, the magnetic box, the
    // transporter and the ball track's balls.
    static constexpr Body kSwitchBody = {0x02000328, 0x06000328, {0xE8, 0xE8, 0xE8}, {0.3f, 1.0f, 0.3f}, 0.5f};
    static constexpr Body kDoorBody = {0x02000329, 0x06000329, {0x90, 0x58, 0x28}, {2.0f, 2.5f, 0.3f}, 1.25f};
    static constexpr Body kFanBody = {0x0200032A, 0x0600032A, {0x40, 0x90, 0x90}, {1.5f, 0.2f, 1.5f}, 0.1f};
    static constexpr Body kMagneticBoxBody = {0x0200032C, 0x0600032C, {0x70, 0x80, 0x98}, {1.0f, 1.0f, 1.0f}, 0.0f};
    static constexpr Body kTransporterBody = {0x0200032D, 0x0600032D, {0x50, 0x70, 0x30}, {2.0f, 0.6f, 2.0f}, 0.0f};
    static constexpr Body kTrackBallBody = {0x02000070, 0x06000333, {0xF0, 0xF0, 0xF0}, {1.0f, 1.0f, 1.0f}, 0.5f};
    // The bosses: the sewer boss, the executive boss's parts and turrets, the chase boss.
    static constexpr Body kSewerBossBody = {0x0200032E, 0x0600032E, {0x20, 0x60, 0x20}, {2.5f, 2.5f, 2.5f}, 1.25f};
    static constexpr Body kExecPartBody = {0x0200032F, 0x0600032F, {0xE0, 0x60, 0xB0}, {1.2f, 1.2f, 1.2f}, 0.6f};
    static constexpr Body kExecTurretBody = {0x02000330, 0x06000330, {0xB0, 0x30, 0x70}, {0.6f, 0.6f, 1.0f}, 0.0f};
    static constexpr Body kCorvaxBody = {0x02000331, 0x06000331, {0xE0, 0xB0, 0x10}, {1.6f, 1.2f, 2.4f}, 0.6f};

    static constexpr HashCode kFrontEndLevel = 0x0100000d;
    static constexpr HashCode kTestLevel = 0x01000001;
    static constexpr HashCode kFontFile = 0x01000042;
    // The HUD's text font (sub-file 0x08000005) and button font (sub-file 0x08000001):
    // ASCII glyphs kGlyphWidth x kGlyphHeight, and page 0xFF with the frame U+FF40
    // (12 x kGlyphHeight) and the buttons U+FF41 and U+FF42 (16 x 16).
    static constexpr HashCode kTextFont = 0x07000001;
    static constexpr HashCode kButtonFont = 0x07000007;
    static constexpr uint16_t kGlyphWidth = 8, kGlyphHeight = 11;
    // The option and control tables' labels: the text font's glyphs in the same sub-file,
    // with a space kTableSpaceHeight high, so that a line holding a space (every item
    // line of a table) is taller than the text font's and the rows stand apart.
    static constexpr HashCode kTableFont = 0x07000008;
    static constexpr uint16_t kTableSpaceHeight = kGlyphHeight + 3;
    static constexpr HashCode kPatternFile = 0x01000026;
    static constexpr HashCode kPatternEntity = 0x14000009;
    static constexpr uint32_t kPatternKey = 0x51000001;  // bytes 0x01, 0x02, period 0.5 s

    // Map indices of the test level's triggers, always live (state bit 0x4): a group,
    // on at start, whose pending outputs start its member, a timer (1 s) that restarts
    // itself through its own link 0 and feeds a counter (target 3) on link 1; the counter fires a relay into a
    // sequence (the relay its one input), whose output switches on a pattern trigger
    // over two members (relays without links).
    // Then the player's entry: the entry-0 player trigger over the floor (the player's
    // start; latched), a once-only distance trigger beside it (range 3, the player as
    // activator) linked to it, and a load trigger of range 0 that declares the watch-bot's
    // file.
    // Then two always-live scrap pickups (type 44, kScrapAmount each): one beside the
    // player's start, one kFarScrapDistance units from it. Then the characters and missions:
    // a type-5 variant-0 monster on the floor 8 units from the entry (kMonsterAt; saved at its
    // placement), a timed mission (kMissionSeconds, the data set's mission) that the
    // distance trigger's link 1 starts, and the display-message trigger on the mission's
    // time-out link (7), which shows kTimeOutText. Then the devices near the player's start (see
    // AddDeviceTriggers), then the platform (AddPlatformTrigger), ..., and the monster
    // turret (AddMonsterTurretTrigger) after the avoid area. The kWithCutscene
    // variant adds the entry cut-scene last
    // (kCutscene, not counted in kTriggerCount).
    enum TestTrigger {
        kGroup, kTimer, kCounter, kRelay, kSequence, kPattern, kMemberA, kMemberB,
        kPlayerStart, kPlayerDistance, kRangeZeroLoad, kNearScrap, kFarScrap,
        kMonster, kTimedMission, kTimeOutMessage,
        kDeviceSwitch, kDeviceDoor, kDeviceFan, kDeviceBooster, kDeviceFluid, kDeviceClock, kDeviceLight,
        kCameraStart, kCameraStartMarker, kAlertIcon,
        kMagneticBox, kMapHighlight, kInventoryCheck,
        kPlatform,
        kBallTrackSwitch, kBallTrack,
        kAvoidArea,
        kMonsterTurret,
        kRollerBot, kSpinTop, kFishTargetA, kFishTargetB, kFish,
        kNpc, kTransporter, kTransporterMonsterA, kTransporterMonsterB,
        kSewerBoss, kSewerCanonA, kSewerCanonB, kSewerCanonC, kSewerCanonD, kSewerCanonE, kSewerStageA, kSewerStageB,
        kExecController, kExecPartA, kExecPartB, kCorvax,
        kTriggerCount,
        kCutscene = kTriggerCount
    };
    static constexpr float kPlayerStartAt[3] = {16.0f, 0.0f, 6.0f};
    static constexpr float kPlayerDistanceAt[3] = {17.0f, 0.0f, 6.0f};
    static void AddPlayerEntryTriggers(TriggerTableBuilder& t);
    // The first level (kFirstLevel) has the same triggers without the bosses' (withBosses
    // false): a sewer boss there would keep the inventory shut; and with the entry
    // cut-scene that gives the aim view's upgrade (withAimUpgrade, see kAimUpgradeScript),
    // which the level table's row of a new game's level does not give.
    static std::vector<uint8_t> TestLevelTriggers(bool withCutscene = false, bool withBosses = true,
                                                  bool withAimUpgrade = false);
    static void AddTestLevelTriggers(TriggerTableBuilder& t, bool withCutscene, bool withBosses,
                                     bool withAimUpgrade = false);

    // Pickups: the definition file's pickup table (one row: scrap, whose model file is
    // kScrapModelFile with the three scrap models a scrap pickup chooses among by its
    // position), and the test level's two scrap pickups.
    static constexpr HashCode kDefinitionFile = 0x01000003, kPickupEntity = 0x14000002;
    static constexpr HashCode kScrap = 0x47000001;
    static constexpr HashCode kScrapModelFile = 0x01000044;
    static constexpr HashCode kScrapModels[3] = {0x020001C8, 0x020001C9, 0x020001CA};
    // Each scrap model is a yellow box.
    static constexpr Body kScrapBody = {kScrapModels[0], 0x06000327, {0xF0, 0xE0, 0x20}, {0.3f, 0.3f, 0.3f}, 0.15f};
    static constexpr int32_t kScrapAmount = 5;
    static constexpr float kNearScrapAt[3] = {16.5f, 0.25f, 6.25f};
    static constexpr float kFarScrapDistance = 15.0f;
    static constexpr float kFarScrapAt[3] = {16.0f - kFarScrapDistance, 0.5f, 6.0f};
    static void AddScrapPickups(TriggerTableBuilder& t);
    static std::vector<uint8_t> DefinitionFile();
    static std::vector<uint8_t> ScrapModelFile();

    // The entry cut-scene of kWithCutscene: a cut-scene trigger linked to the entry-0
    // player trigger playing kCutsceneScript of the test level (30 frames a second):
    // labels at frames 10 and 40, the subtitle kCutsceneSubtitle (two seconds) at frame
    // 15, its end event at frame 55, 60 frames long.
    static constexpr HashCode kCutsceneScript = 0x04000040;
    static constexpr int32_t kCutsceneSubtitle = 0x45000403;
    static constexpr int kCutsceneLabels[2] = {10, 40};
    static constexpr int kCutsceneEnd = 60;
    static void AddCutsceneTrigger(TriggerTableBuilder& t, HashCode script = kCutsceneScript, uint32_t options = 0);
    static void AddCutsceneScript(GeoFileBuilder& b);
    // The level a new game enters starts with an entry cut-scene of kAimUpgradeScript (in
    // the test level's files too) without fades or message box: its first frame gives the
    // player the aim view's upgrade kAimViewUpgrade (cut-scene event 0x16000040), and its
    // end event follows a frame later.
    static constexpr HashCode kAimUpgradeScript = 0x04000047;

    // The test level's devices, always live, around the player's start: a switch (off)
    // playing kSwitchScript (labels 0 and 1 at frames 10 and 20), a door at kDoorAt whose
    // opening radius (3) holds the player's start, an upward fan (on, lift 2, entry radius
    // 2, leave radius 3) linked to a booster (boost 1, on time 1000 ms), a 4 x 4 fluid
    // (kFluidMesh, agitated, a push every 5 frames), a clock (on) whose script makes its
    // three hands of kClockHand, and a light (on) playing kSwitchScript.
    static constexpr HashCode kSwitchScript = 0x04000048, kDeviceScript = 0x04000049;
    static constexpr HashCode kFluidMesh = 0x02000043, kClockScript = 0x0400004C, kClockHand = 0x02000045;
    // The door plays kDoorScript, the fan and the booster kDeviceScript: both loop for
    // ever, each showing its device's box.
    static constexpr HashCode kDoorScript = 0x0400004D;
    static constexpr Body kClockHandBody = {kClockHand, 0x06000332, {0x18, 0x18, 0x18}, {0.1f, 0.8f, 0.1f}, 1.2f};
    static constexpr float kDoorAt[3] = {18.0f, 0.0f, 6.0f};
    static void AddDeviceTriggers(TriggerTableBuilder& t);
    static void AddDeviceModels(GeoFileBuilder& b);

    // The camera and hint triggers at the player's start, always live and fully active in
    // every band: a camera trigger
    // (mode 1, enter radius 5.0, exit radius 7.0) linked to a camera marker kCameraMarkerAt
    // (enter radius 0: it only marks), which gives the follow camera its start heading,
    // and an alert icon (kind 1, radius and reach 2.0, on).
    static constexpr float kCameraMarkerAt[3] = {16.0f, 0.0f, 0.0f};
    static void AddCameraTriggers(TriggerTableBuilder& t);

    // The test level's paths: a looped four-point path across both zones (list bit 0x4),
    // an open two-point path whose second point carries data kind 4 (message 0x100 to
    // link 0), a three-point network (0-1, 1-2), and the platform's path.
    static constexpr HashCode kLoopPath = 0x0b000011;
    static constexpr HashCode kDataPath = 0x0b000012;
    static constexpr HashCode kNetworkPath = 0x0b000013;

    // Sound banks and sounds: the common bank holds the click (the menu confirm sound)
    // and the chime, the level bank the noise burst.
    static constexpr HashCode kCommonBank = 0x1ae00001;
    static constexpr HashCode kLevelBank = 0x1ae00010;
    static constexpr HashCode kClickSound = 0x1af002b0;
    static constexpr HashCode kChimeSound = 0x1af00001;
    static constexpr HashCode kNoiseSound = 0x1a000002;
    static constexpr double kChimeHz = 1760.0;
    static constexpr float kChimeSeconds = 1.0f;
    // Music: each level's chord (Hz) at the music streams' rate.
    static constexpr HashCode kFrontEndMusic = 0x1b000026;
    static constexpr HashCode kTestLevelMusic = 0x1b000001;
    static constexpr uint32_t kMusicRate = 44100;
    static constexpr double kFrontEndChord[3] = {220.0, 275.0, 330.0};
    static constexpr double kTestLevelChord[3] = {196.0, 245.0, 294.0};

    // The test level's scripted model (a keyframe script): labels A at frame 10 and B at
    // frame 40, a camera entry (channel 0) that a stop event ends at frame 30, and two collision volumes
    // for the whole script, a sphere answering 0x10000001 (channel 1) and a capsule
    // answering 0x10000004 (channel 2), both of radius kModelShapeRadius (two models 1
    // unit apart overlap); it ends at frame 60, at 30 frames a second.
    static constexpr HashCode kScriptedModel = 0x04000010;
    static constexpr HashCode kModelLabelA = 0x56000011, kModelLabelB = 0x56000012;
    static constexpr int kModelCameraEnd = 30, kModelEnd = 60;
    static constexpr float kModelShapeRadius = 0.75f;
    static void AddScriptedModel(GeoFileBuilder& b);

    // The test level's platform model: a keyframe script (kPlatformModel, 30 frames a
    // second, kPlatformEnd frames long) whose channel 0 drives the deck, a flat
    // collision mesh of kPlatformDeckSize x kPlatformDeckSize units centred on the
    // part's origin. Over frames 0 to kPlatformRiseEnd the deck rises by kPlatformRise
    // and turns by kPlatformTurn radians about y, then holds.
    static constexpr HashCode kPlatformModel = 0x04000030;
    static constexpr HashCode kPlatformDeck = 0x02000030;
    static constexpr float kPlatformDeckSize = 4.0f;
    static constexpr float kPlatformRise = 0.5f;
    static constexpr float kPlatformTurn = 1.5707964f;
    static constexpr int kPlatformRiseEnd = 30, kPlatformEnd = 3600;
    static void AddPlatformModel(GeoFileBuilder& b);
    // The test level's platform trigger (type 28, on from the start, always live): the
    // platform model on kPlatformPath, an open two-point path from kPlatformPathFrom to
    // kPlatformPathTo, at kPlatformSpeed units a second from the start.
    static constexpr HashCode kPlatformPath = 0x0b000014;
    static constexpr float kPlatformPathFrom[3] = {2.0f, 1.0f, -8.0f}, kPlatformPathTo[3] = {10.0f, 1.0f, -8.0f};
    static constexpr float kPlatformSpeed = 2.0f;
    static void AddPlatformTrigger(TriggerTableBuilder& t);

    // kDrawHeavy: the test level is the draw-heavy level (DrawHeavyLevelFile) and the
    // character file's skin draws a body (DrawHeavyCharacterFile).
    enum Variant { kBase, kWithScreens, kNoTestLevelFile, kTestLevelWithoutMap, kWithCutscene, kDrawHeavy };

    // The test level's floor: flat collision meshes at height 0 over x 0..20, z -10..10
    // in 5-unit cells, faces of kind 0; the cells of its first row (z -10..-5) use a
    // texture that scrolls along u, the others a plain one (both a grey checker). Each
    // zone z has its half (x 10 z .. 10 z + 10), kFloorMeshes[z], drawn as the single
    // sub-zone part of the zone entity kFloorZones[z] (in the main part), the zone's
    // sub-zone object.
    static constexpr HashCode kFloorMeshes[2] = {0x23000001, 0x23000003};
    static constexpr HashCode kFloorZones[2] = {0x23000002, 0x23000004};
    static constexpr float kFloorHeight = 0.0f;
    static constexpr int16_t kFloorScrollU = 100;
    static void AddTestLevelFloor(GeoFileBuilder& b, MapSpec& map);
    // The floor's edges are walls kLevelWallHeight high, facing in, so that nothing walks
    // off the floor; zone z's half holds those along its edges. Their faces are of kind 0,
    // which stops every item: kind 0x40 would let the player through, as it lets every
    // item of category 2 (the player and the watch-bot companion) and 3 (the camera). The
    // follow camera meets them too, so a view from behind the player needs the camera's
    // distance clear behind it.
    static constexpr float kLevelWallHeight = 3.0f;
    static void AddLevelEdgeWalls(MeshSpec& floor, size_t zone);
    // Returns the zone entity.
    static int AddTestLevelZoneEntity(GeoFileBuilder& b, HashCode code, HashCode meshCode, const MeshSpec& mesh);

    // The screen files and their scripts: kWithScreens adds the boot screen, which plays
    // the language's script (keys 0 to 2), and the loading screen, its default script
    // (keys 0 to 4) with its text; the demo exit screen is in every variant (below).
    static constexpr HashCode kBootScreenFile = 0x010000d9, kLoadingScreenFile = 0x010000d8,
                              kDemoExitScreenFile = 0x010000d7;
    static constexpr uint32_t kLanguageScreenScript = 0x040002c3, kLoadingScreenScript = 0x040002f3;
    // The loading screen's text: a plain text channel of the loading script over its
    // whole timeline, naming kLoadingText.
    static constexpr int32_t kLoadingText = 0x45000401;
    static constexpr const char16_t* kLoadingString = u"LOADING...";
    // The demo exit screen (every variant): the language's script (keys 0 to 2) with its
    // text, shown through the ten seconds the program holds after a quit to the title.
    static constexpr int32_t kDemoExitText = 0x45000404;
    static constexpr const char16_t* kDemoExitString = u"END OF DEMO";

    // The language text file: the three text entities the application opens (main,
    // 0x49 and 0x22 texts) over the language sub-files it loads for language 0, each
    // sub-file one text table. The always-loaded main sub-file holds the texts that the
    // HUD and menu scripts name (ScriptTexts); every sub-file also holds a label of its
    // own, so that a text shows which sub-file it came from.
    static constexpr HashCode kTextFile = 0x01000025;
    static constexpr HashCode kMainTexts = 0x14000006, kTexts49 = 0x14000007, kTexts22 = 0x14000008;
    struct TextSubFile {
        HashCode subFile;
        HashCode entity;
        int32_t label;
        const char16_t* string;
    };
    // In code order (the sub-file table is searched by code).
    static constexpr TextSubFile kTextSubFiles[] = {
        {0x08010001, kTexts49, 0x49000401, u"MENU"},       {0x08010002, kTexts49, 0x49000402, u"LEVEL"},
        {0x0801003C, kTexts22, 0x22000401, u"SHARED"},     {0x08010062, kMainTexts, 0x45000402, u"FRONT END"},
        {0x08010063, kMainTexts, 0x45000400, u"TEXTS"},
    };
    static constexpr HashCode kScriptTextSubFile = 0x08010063;
    struct Text {
        int32_t id;
        std::u16string string;
    };
    // The texts of the data set's HUD and menu scripts.
    static std::vector<Text> ScriptTexts();
    static std::vector<uint8_t> TextFile();
    // The in-level HUD's texts, in the same sub-file: the texts its element scripts name
    // and a message text whose data record {flags, speech} speaks the chime.
    struct RecordText {
        int32_t id;
        std::u16string string;
        std::vector<uint32_t> record;  // the text's data record words; empty: none
    };
    static constexpr int32_t kHudMessageText = 0x45000300;
    static constexpr const char16_t* kHudMessageString = u"THE GATE IS OPEN";
    static constexpr uint32_t kHudMessageFlags = 0x0;
    static std::vector<RecordText> HudTexts();

    // The save manager's message screen: its file (one of every level's common files)
    // and its two scripts, with and without options, one key each (every variant).
    static constexpr HashCode kMessageScreenFile = 0x0100002b;
    static constexpr uint32_t kMessageScripts[2] = {0x0400002f, 0x040001e2};
    // The message screen's scripts: the one with options has a menu item per option
    // (events 0x4600001a to 0x4600001d, keys 0 to 3), the other one plain key.
    static void AddMessageScreenScripts(GeoFileBuilder& b);
    static std::vector<uint8_t> MessageScreenFile();
    // A HUD script of a HUD script file: `keys` single-frame keys, key k at frame
    // kKeyFrames x (k + 1), the script ending kKeyFrames after its last key; 30 frames a
    // second (half a frame a 60 Hz tick). With a text id, a plain text channel of that
    // text spans the whole script.
    static constexpr int kKeyFrames = 10;
    struct HudScript {
        uint32_t entity;
        int keys;
        int32_t text = 0;
    };
    static std::vector<uint8_t> HudScriptFile(HashCode code, const std::vector<HudScript>& scripts);
    // The scripts alone, added to a file being built.
    static void AddHudScripts(GeoFileBuilder& b, const std::vector<HudScript>& scripts);

    // The test level's character: a two-bone skin model (naming itself as its skeleton)
    // with two child skins for the same bones, and a linked skin that the model names by
    // its optional value 0 (kCharacterLinkedSkin = 0x0D000009 + that value); a walk anim
    // whose root moves along +x by one a frame (10 frames at 60 a second; the
    // character's entity code, so a skeletal animator binds to it) and a stand anim
    // without root motion; character animation kCharacterStand, which the default
    // command list (0x09000002) leads to by playing the stand anim at once through play
    // list kCharacterStandList. The anims and their keys go into part animPart (the
    // level has them in its main part, streamed after its load).
    static constexpr HashCode kCharacterSkin = 0x0D000020;
    static constexpr HashCode kCharacterChildSkins[2] = {0x0D000021, 0x0D000022};
    static constexpr HashCode kCharacterLinkedSkin = 0x0D00000B;
    static constexpr HashCode kCharacterWalk = 0x03000020, kCharacterStandAnim = 0x03000021;
    static constexpr HashCode kCharacterStand = 0x09000021, kCharacterStandList = 0x0A000020;
    static void AddCharacterModel(GeoFileBuilder& b, int animPart);

    // The in-level HUD file: the scripts of the HUD's elements (keys as HudScriptFile,
    // each element's texts over its whole script: the health bar's six keys with its meter
    // child kHudMeter (a nested script of three keys) and its counter text, the message
    // boxes' five keys with the message and choice texts, the mission display's two rows,
    // the timer's text, the race maps' lap text, one key for each other element, the
    // sewer bar 15, the executive bar 8, the final bar 2 with its ten marks as model
    // bindings; the pause screen's script, one key), the
    // crosshair texture and the race markers
    // (4 x 4 texels of kHudTexel).
    static constexpr HashCode kHudFile = 0x01000006;
    static constexpr uint32_t kHudMeterScript = 0x040000f0;
    static constexpr uint8_t kHudTexel = 0x7F;
    static std::vector<uint8_t> HudFile();
    // Its scripts and textures, added to a file being built.
    static void AddHudElements(GeoFileBuilder& b);
    // The marker and highlight overlays: their scripts (keys 0 and 1) and textures.
    static void AddHudOverlays(GeoFileBuilder& b);
    // The inventory scripts: pages at keys 0-6 and page 0 again at key 7 with the page
    // name text, the mission row texts, the page and page-name models at their keys, the
    // map window and map frame bindings over the whole script (each a nested script
    // kFrameSize units across), and the ball-style inventory; the map frame texture.
    static void AddHudInventory(GeoFileBuilder& b);
    static constexpr uint32_t kMapWindowBinding = 0x150000ac, kMapFrameBinding = 0x150000bd;
    static constexpr uint32_t kMapWindowScript = 0x040000f2, kMapFrameScript = 0x040000f3;
    static constexpr uint32_t kHighlightFrameBinding = 0x15000054, kHighlightFrameScript = 0x040000f4;
    static constexpr HashCode kMapFrameTexture = 0x06000025;
    static constexpr float kFrameSize = 16.0f;
    // The HUD file's sub-file of mission 0x54000016's pictures, with its picture entity.
    static constexpr HashCode kMissionPictureSubFile = 0x08000002, kMissionPictureEntity = 0x020000fc;
    static void AddHudMissionPictures(GeoFileBuilder& b);

    // Row 0's level (the level a new game enters): the test level's file built again
    // under its code. Its row wants the shared file's map entity (an 8 x 8 unit entity),
    // the map icon textures and the sub-file kMapSubFile.
    static constexpr HashCode kFirstLevel = 0x01000012;
    // Its row's own sound bank: the level is the test level built again, so the bank holds
    // what the test level's bank holds.
    static constexpr HashCode kFirstLevelBank = 0x1ae00002;
    static constexpr HashCode kMapFile = 0x010000c2, kMapEntity = 0x02000198, kMapSubFile = 0x08000001;
    static constexpr float kMapEntitySize = 8.0f;
    static constexpr HashCode kMapIconTextures[6] = {0x06000021, 0x06000023, 0x0600001a,
                                                     0x0600001b, 0x06000024, 0x06000022};
    static std::vector<uint8_t> MapFile();
    static void AddMapFileContents(GeoFileBuilder& b);

    // The front-end file: the front end's menu scripts, the shared option and control
    // screens' scripts of the front end and the capture popup. A menu script has the entry
    // key kFrontEndEntryKey (at frame 10 unless the script says otherwise), an item key
    // (flag 0x4, the item's event and value) every `spacing` frames after it and the exit key kFrontEndExitKey after the
    // items; each item has a text over the frames around its key that lists the screen's
    // title and items with the selected one marked (ids from kFrontEndTextBase, in the
    // main text sub-file). The boot wait holds the wait item and the two logo movies, the
    // attract script its movie; the option screens bind a slider script to each of the
    // music and sound rows (the music row's kFrontEndSlider; a key over frames 10 to 110:
    // a volume's place at 10 + volume, its knob on the row's line) and show the other
    // rows' values on their lines, the control screens the device and the keys. The
    // new-game and load screens list the three slots after their read, the level select
    // the first row's level, the bonus list the credits, which scroll their pages below
    // the menu, and the continue screen its item after its read. No movie files.
    static constexpr HashCode kFrontEndFile = 0x0100000a;
    static constexpr int32_t kFrontEndEntryKey = 0x46000037, kFrontEndExitKey = 0x46000038;
    static constexpr uint32_t kFrontEndSlider = 0x04000021;
    static constexpr int32_t kFrontEndMusicSlider = 0x150000b7, kFrontEndSoundSlider = 0x150000b8;
    static constexpr int32_t kFrontEndTextBase = 0x45000500;
    // The level select's item of the level table's first row.
    static constexpr uint32_t kLevelSelectItem = 0x46000080;
    // The credits' pages (text ids), in the order they scroll.
    static constexpr int kCreditPages = 16;
    static constexpr int32_t kCreditPageTexts[kCreditPages] = {
        0x49000064, 0x49000082, 0x49000083, 0x49000084, 0x49000085, 0x49000086, 0x49000087, 0x49000088,
        0x49000089, 0x490000b1, 0x490000b2, 0x490000b3, 0x490000b4, 0x490000b5, 0x490000b6, 0x490000b7};
    struct MenuItem {
        uint32_t event;
        const char* label;
        float value = 0.0f;
    };
    struct MenuScript {
        uint32_t entity;
        const char* title;
        std::vector<MenuItem> items;
        int16_t spacing = 10;
        int16_t entryFrame = 10;  // the frame of the entry key
        std::vector<uint32_t> models = {};  // model bindings over the whole script
        std::vector<uint32_t> texts = {};   // extra texts, each in its own anchored row below the menu
        int16_t modelsFrom = 0;             // the frame the model bindings and extra texts start at
        bool backdrop = false;              // a dark panel behind the block (a menu over a level)
    };
    // One menu script (as the front end's), its item texts numbered from textId on.
    static void AddMenuScript(GeoFileBuilder& b, const MenuScript& m, int32_t& textId);
    static std::vector<MenuScript> FrontEndMenus();
    // The front end's scripts but those left out (their texts keep their ids).
    static void AddFrontEndScripts(GeoFileBuilder& b, const std::vector<uint32_t>& leaveOut = {});
    static std::vector<uint8_t> FrontEndFile();
    // The front-end menus' texts (in the main sub-file) and the 0x49 texts of the
    // control screen and the capture popup (in the 0x49 sub-file).
    static std::vector<Text> FrontEndTexts();

    // The player's and the watch-bot's geometry files: the player's holds the player
    // model (AddPlayerModel) in its main part.
    static constexpr HashCode kPlayerFile = 0x01000002, kWatchBotFile = 0x0100001E;
    static constexpr HashCode kPlayerEntity = 0x0300000E;
    static std::vector<uint8_t> PlayerFile(HashCode code);

    // The player model: a two-bone skin (naming itself as its skeleton) whose bone 1
    // carries the hand marker kPlayerHandMarker; the player item's entity as its still
    // stand anim (a skeletal animator binds to it); the player's stand animation
    // kPlayerStand, which the default command list (0x09000002) leads to by playing the
    // stand anim through play list kPlayerStandList; and the hand model entity.
    static constexpr HashCode kPlayerSkin = 0x0D000030, kPlayerStandList = 0x0A000030;
    static constexpr HashCode kPlayerStand = 0x09000001, kPlayerHandMarker = 0x0E000015;
    static constexpr HashCode kPlayerHandModel = 0x02000023;
    // The child skins that hits attach to the player (the ground stagger's and the
    // confusion's), on the player's skeleton.
    static constexpr HashCode kPlayerChildSkins[2] = {0x0D000016, 0x0D000019};
    // hitRadius above 0 adds the hit shape an attack tests (locator 0x10000010), a sphere
    // of that radius on the root at the model's origin (the ball's centre). Every player
    // model has the knock-back animation kPlayerKnockBack a hit plays: it posts its end
    // (0x16000001, which ends the hit state) at kKnockBackFrames (30 a second), and its
    // steps play the still anims kKnockBackSteps at the blend values 0, 90, 180 and 270,
    // and the first again at 360 (the angle of the hit in degrees). The skin draws `body`
    // (added with it).
    static void AddPlayerModel(GeoFileBuilder& b, int animPart, float hitRadius = 0.0f, const Body& body = kHeroBody);
    static constexpr HashCode kPlayerKnockBack = 0x09000005;
    static constexpr int16_t kKnockBackFrames = 15;
    static constexpr HashCode kKnockBackSteps[4] = {0x03000210, 0x03000211, 0x03000212, 0x03000213};
    // The player's combat and interaction markers: the head bone (a third bone, under
    // the root, kPlayerHeadHeight above the feet: the top of kHeroBody) that the head turns
    // and the icons float over. Every anim of the player's skin covers its kPlayerBones
    // bones.
    static constexpr HashCode kPlayerHeadMarker = 0x0E000009;
    static constexpr float kPlayerHeadHeight = 1.6f;
    static constexpr uint8_t kPlayerBones = 3;
    // The markers that sit on a device while the player works it (switch, lever,
    // fix-switch), at the player's root.
    static constexpr HashCode kPlayerInteractionMarkers[3] = {0x10000013, 0x10000012, 0x10000026};
    // The punch's reach marker: a locator of the player's skin ahead of the chest
    // (kPunchMarkerAt from the root, kPunchMarkerSize across), the point the punch's ray
    // aims through.
    static constexpr HashCode kPlayerPunchMarker = 0x10000040;
    static constexpr float kPunchMarkerAt[3] = {0.0f, 1.0f, 0.5f};
    static constexpr float kPunchMarkerSize = 0.3f;
    // The player's combat animations, each an animation that posts events (a script at
    // 30 frames a second over a still anim of the player's skin): the punch kPlayerPunch
    // posts its attack record (event 0x1600000A: kPlayerPunchMarker, kPunchAttackLength
    // frames) at frame kPunchAttackAt and its end (0x16000001) at its last frame,
    // kPunchFrames; each death of kPlayerDeaths sets animation flag 1 (event 0x16000007,
    // 1.0) at frame kDeathFlagAt of its kDeathFrames.
    static constexpr HashCode kPlayerPunch = 0x09000084;
    static constexpr HashCode kPlayerDeaths[3] = {0x09000065, 0x09000066, 0x09000067};
    static constexpr int16_t kPunchFrames = 20, kPunchAttackAt = 6, kPunchAttackLength = 4;
    static constexpr int16_t kDeathFrames = 30, kDeathFlagAt = 24;

    // ---- Magnets and gameplay triggers ----
    // Always live: a physical magnetic box (type 80, word 0 = 0x1) kMagneticBoxDrop above
    // the floor at kMagneticBoxAt, whose model kMagneticBoxModel (a script of
    // kMagneticBoxEnd frames at 30 a second) holds the scripted model's collision capsule
    // (radius kModelShapeRadius, answering 0x10000004); a map highlight (type 75, kind 1)
    // and an inventory check (type 77: 10 scrap within 3 units) beside the player's start.
    static constexpr HashCode kMagneticBoxModel = 0x04000050;
    static constexpr int kMagneticBoxEnd = 1800;
    static constexpr float kMagneticBoxAt[3] = {8.0f, 0.0f, 9.0f};
    static constexpr float kMagneticBoxDrop = 3.0f;
    static constexpr float kMapHighlightAt[3] = {16.0f, 0.0f, 4.0f};
    static constexpr float kInventoryCheckAt[3] = {16.5f, 0.0f, 6.0f};
    static void AddMagnetTriggers(TriggerTableBuilder& t);
    static void AddMagnetModels(GeoFileBuilder& b);

    // ---- Characters and missions ----
    // The character table (file kCharacterTableFile, entity kCharacterTableEntity): item 0
    // (type 5) with 24-byte rows up to variant 22 (the bosses' monsters) and item 6 (type
    // 11) with one 8-byte row, naming kCharacterFile (item 6: kNpcCharacterFile), which
    // holds a one-bone skin under the character entity 0x0300000E.
    // The mission definitions (file kMissionFile, entity kMissionEntity): kDataSetMission,
    // counted by kMissionCounter. The test level's map places a 16 x 16 grid navigation
    // mesh of one region (kNavMeshAt: x 4..20, z -2..14) under the entry and the monster.
    static constexpr HashCode kCharacterTableFile = 0x01000023, kCharacterTableEntity = 0x14000005;
    static constexpr HashCode kCharacterFile = 0x01000060, kCharacterEntity = 0x0300000E;
    static constexpr HashCode kMissionFile = 0x0100007d, kMissionEntity = 0x1400000d;
    static constexpr HashCode kDataSetMission = 0x54000001, kMissionCounter = 0x47000010;
    static constexpr HashCode kNavMeshEntity = 0x02000060, kNavMeshPlacer = 0x0B000060;
    static constexpr float kNavMeshAt[3] = {4.0f, 0.0f, -2.0f};
    static constexpr float kMonsterAt[3] = {8.0f, 0.0f, 6.0f};
    static constexpr float kMissionSeconds = 30.0f;
    // What the HUD's message box says for kTimeOutFrames when the mission's time runs out.
    static constexpr int32_t kTimeOutText = 0x45000729;
    static constexpr const char16_t* kTimeOutString = u"TIME RAN OUT";
    static constexpr uint32_t kTimeOutFrames = 180;
    static void AddCharacterTriggers(TriggerTableBuilder& t);
    // ---- Non-player characters and the transporter ----
    // A non-player character (type 11, variant 0, NPC flags 0: it turns to the player and
    // offers itself within 2.5 units) kNpcAt, 3.5 units from the player's start: a player
    // walking up to it leaves the 2-unit hold of the start's alert icon before it offers
    // itself, so that the talk icon, not the alert icon's, shows by it. It has the remark table
    // kNpcRemarks (its texts kNpcRemarkTexts in the pick pairs of the text file's entity
    // kRemarkEntity). Its row (item 6 of the character table) names kNpcCharacterFile:
    // the AI character model with the idle 0x09000006 as well.
    // A transporter (type 13, model choice 0) on kTransporterRoute, ten points on a
    // circle of radius kTransporterRadius at height kTransporterHeight about
    // kTransporterCentre, whose point kTransporterDropPoint drops one monster (data kind
    // 13, count 1); links 4 and 5 name two Dogbot spawners (type 5, variant 0) on the
    // navigation mesh; speed kTransporterSpeed, three drops and two carried at most. Its
    // file kTransporterFile holds the model (0x02000039, with the parts' and arms'
    // locators and the drop locator 0x10000011) and the part entities.
    static constexpr float kNpcAt[3] = {18.5f, 0.0f, 3.5f};
    static constexpr int32_t kNpcRemarks = 0x45000720;
    static constexpr int32_t kNpcRemarkTexts[2] = {0x45000721, 0x45000722};
    static constexpr HashCode kRemarkEntity = 0x1400000c;
    static constexpr HashCode kNpcCharacterFile = 0x01000093;
    static constexpr HashCode kTransporterRoute = 0x0B000075;
    static constexpr float kTransporterCentre[3] = {9.0f, 0.0f, 3.0f};
    static constexpr float kTransporterRadius = 3.0f, kTransporterHeight = 3.0f, kTransporterSpeed = 3.0f;
    static constexpr int kTransporterDropPoint = 5;
    static constexpr float kTransporterMonsterAt[2][3] = {{7.0f, 0.0f, 8.0f}, {11.0f, 0.0f, 8.0f}};
    static constexpr HashCode kTransporterFile = 0x0100007B;
    static void AddNpcAndTransporterTriggers(TriggerTableBuilder& t);
    static std::vector<uint8_t> NpcCharacterFile();
    static std::vector<uint8_t> TransporterFile();
    static void AddNavigationMesh(GeoFileBuilder& b, MapSpec& map);
    static std::vector<uint8_t> CharacterTableFile();
    static std::vector<uint8_t> MissionFile();

    // ---- Ball track ----
    // The test level's ball track: a small ball entity (kTrackBallEntity, 1 unit high)
    // and entity 0x1400000B, item 0 one spawn record of kTrackBalls traffic balls of it,
    // item 1 one lane record on the looped path kLoopPath at kTrackSpeed units a second,
    // the balls kTrackSpacing units apart. The ball-track trigger (type 83, item b 0, its
    // data in the level's own file) is switched on by a distance trigger (type 57, range
    // 3, once) at the player's start.
    static constexpr HashCode kTrackBallEntity = kTrackBallBody.mesh;
    static constexpr int kTrackBalls = 4;
    static constexpr float kTrackSpeed = 2.0f, kTrackSpacing = 6.0f;
    static void AddBallTrackTriggers(TriggerTableBuilder& t);
    static void AddBallTrackData(GeoFileBuilder& b);

    struct File {
        HashCode code;
        std::vector<uint8_t> bytes;
        uint32_t typeWord;
    };
    static std::vector<File> Files(Variant variant = kBase);
    // A level file: one entity and, with withMap, a two-zone map at map-table entry 0
    // whose first zone plays the level's sounds (the two levels above), holding the trigger
    // table (none when empty).
    // drawHeavy: the draw-heavy level's map and scenery (see DrawHeavyLevelFile).
    static std::vector<uint8_t> LevelFile(HashCode code, bool withMap = true,
                                          const std::vector<uint8_t>& triggers = {}, bool drawHeavy = false);
    // ---- Draw-heavy level ----
    // The test level's file (kTestLevel) for measuring frames that draw much: the test
    // level's rooms and triggers, its map a row of kDrawHeavyZones zones (the zones past
    // the first two floored as those are, kDrawHeavyFloorMeshes under kDrawHeavyFloorZones),
    // kSceneryRecords static mesh records spread evenly over the zones (map placements
    // in the zones' object lists; every fourth names one of the two instance entities
    // kSceneryInstances, the others one of the box meshes kSceneryMeshes, each in its own
    // one-colour texture of kSceneryTextures), kHeavyCharacters monsters (type 5, variant
    // 0) on the navigation mesh, kHeavyPickups scrap pickups and kHeavyTriggers distance
    // triggers over the zones' floors, all live, after the test level's own triggers.
    static constexpr int kDrawHeavyZones = 4;
    static constexpr HashCode kDrawHeavyFloorMeshes[2] = {0x23000005, 0x23000007};
    static constexpr HashCode kDrawHeavyFloorZones[2] = {0x23000006, 0x23000008};
    static constexpr int kSceneryRecords = 2000;
    static constexpr HashCode kSceneryTextures[4] = {0x06000E01, 0x06000E02, 0x06000E03, 0x06000E04};
    static constexpr HashCode kSceneryMeshes[4] = {0x02000E01, 0x02000E02, 0x02000E03, 0x02000E04};
    static constexpr HashCode kSceneryInstances[2] = {0x02000E05, 0x02000E06};
    static constexpr float kScenerySize = 0.3f;
    static constexpr int kHeavyCharacters = 40, kHeavyPickups = 200, kHeavyTriggers = 100;
    static std::vector<uint8_t> DrawHeavyLevelFile();
    // The character file of the draw-heavy level: the one character model, drawn as
    // kMonsterBody.
    static std::vector<uint8_t> DrawHeavyCharacterFile();
    // Writes folder/DATA/Filelist.bin and its volume; returns the DATA folder.
    static std::filesystem::path Write(const std::filesystem::path& folder, Variant variant = kBase);

    // The game camera's zone settings in the test level: zone 1's record carries the
    // distance modifier (bit 0x01) with a distance percent of 50.
    static constexpr uint16_t kCameraZoneModifiers = 0x01;
    static constexpr float kCameraZoneDistancePercent = 50.0f;
    static void AddCameraZoneSettings(MapSpec& map);

    // ---- Follow camera ----
    // A wall the camera's probes meet: two faces of kind 0 (blocking) in the plane
    // x = kCameraWallX, 3 units to the -x side of the player's start, facing +x, from
    // z kCameraWallZ[0] to kCameraWallZ[1] and from the floor up kCameraWallHeight. They
    // join the floor's mesh (the sub-zone object), so the map's ray and collision queries
    // meet them; the walk along +z from the start stays 3 units clear of them, and the
    // looped path (z up to 3) passes beside them.
    static constexpr float kCameraWallX = kPlayerStartAt[0] - 3.0f;
    static constexpr float kCameraWallZ[2] = {4.0f, 10.0f};
    static constexpr float kCameraWallHeight = 5.0f;
    static void AddCameraWall(MeshSpec& floor);
    // ---- Weapons ----
    // The player model's weapon markers (AddPlayerModel): the hand bone (bone 1) also
    // carries the weapon marker kWeaponBone and the control stick's kStickBone; the beam start kBeamStart,
    // the throw start kThrowStart and the shot start kShotStart are locators at the hand. The player file holds the
    // models of weapon rows 0, 3 and 6 (still scripts) and the weapon stance command set.
    static constexpr HashCode kWeaponBone = 0x0E000014, kStickBone = 0x0E000011;
    static constexpr HashCode kBeamStart = 0x10000011, kThrowStart = 0x1000000B;
    static constexpr HashCode kShotStart = 0x10000017;
    static constexpr HashCode kWeaponStance = 0x0900008A;
    // The models (still scripts) into the player's file.
    static void AddPlayerWeaponModels(GeoFileBuilder& b, const std::vector<HashCode>& models);
    static const std::vector<HashCode>& BaseWeaponModels();
    // The player file with the models of every weapon row (the weapons' tests).
    static std::vector<uint8_t> ArmedPlayerFile();
    // The test level's heat-haze room: zone 1's description carries room flag 0x10 (the
    // player standing in it turns the game view's screen haze on).
    static constexpr uint16_t kHeatHazeRoomFlag = 0x10;
    static void AddHeatHazeRoom(MapSpec& map);
    // ---- Pause and controller screens ----
    // In the HUD file: the pause screen 0x400027c (resume, options, quit; the mission
    // panel's model bindings and its three texts), the level's options 0x40002ed (with
    // the slider script) and controls 0x4000280 as the front end's, the two quit
    // confirmations 0x40002ab and 0x40002ac (no, yes; the press highlight 0x150000cc),
    // the controller screen 0x4000292 (one key, its message naming the pad) and the
    // capture popup 0x4000285. Menu texts are numbered from kPauseTextBase.
    static constexpr int32_t kPauseTextBase = 0x45000600;
    static constexpr int32_t kPadScreenText = 0x49000040;
    static constexpr const char16_t* kPadScreenString = u"RECONNECT CONTROLLER (MISSINGPAD)";
    static std::vector<MenuScript> PauseMenus();
    static std::vector<Text> PauseTexts();
    static void AddPauseScreens(GeoFileBuilder& b);

    // ---- Shop ----
    // The shop file kShopFile: data entity kShopDataEntity, item 0 the shop lists (a
    // record with first word -1, dropped, then kShopId with kShopItems, the other entries
    // empty), item 1 the item definitions (a -1 record first, then one for each offered
    // item: amount 1, name text kShopTextBase + 2i, description + 2i + 1); the kiosk
    // script kKioskScript in sub-file 0x08000001 and the keeper script kKeeperScript in
    // 0x08000002, each with one row key per offered item (0x46000015 + i) every
    // kKeyFrames frames, the price, scrap, count, name and description texts, the row
    // highlights and the full marker over the whole script.
    static constexpr HashCode kShopFile = 0x01000022, kShopDataEntity = 0x14000004;
    static constexpr int32_t kShopId = 0x00000007;
    static constexpr uint32_t kKioskScript = 0x04000018, kKeeperScript = 0x0400006c;
    struct ShopItem {
        int32_t item;
        int32_t price;
    };
    static constexpr ShopItem kShopItems[3] = {{0x47000002, 10}, {0x48000009, 0}, {0x47000022, 50}};
    static constexpr int32_t kShopTextBase = 0x45000680;
    // The two data items: the record count word and the records (a test may replace
    // either).
    struct ShopDataItem {
        uint32_t count;
        std::vector<uint8_t> records;
    };
    static ShopDataItem ShopListItem();
    static ShopDataItem ShopDefinitionItem();
    static void AddShopData(GeoFileBuilder& b, const ShopDataItem& lists, const ShopDataItem& definitions);
    static void AddShopScripts(GeoFileBuilder& b);
    static std::vector<uint8_t> ShopFile();
    static std::vector<Text> ShopTexts();

    // ---- AI characters ----
    // The character file's model (kCharacterFile): a one-bone skin under the character
    // entity, the entity as its still anim (a skeletal animator binds to it), the idle
    // kAICharacterIdle (standing still) and the walk kAICharacterWalk (the root moves
    // forward, +z, by kAICharacterWalkStep a frame), which the default command list
    // (0x09000002) leads to by playing their play lists. The test level's avoid-radius
    // trigger (type 93) stands beside the monster spawner at kAvoidAreaAt.
    static constexpr HashCode kAICharacterIdle = 0x09000004, kAICharacterWalk = 0x09000003;
    static constexpr float kAICharacterWalkStep = 0.05f;
    // The character's part bones (on the root: the one most kinds attach their part on, and
    // the one of the EP04 turret's part and the EP06 turret's second part) and the two
    // part markers at their points (model space), which the monster kinds attach and aim
    // their parts by.
    static constexpr HashCode kAICharacterPartBone = 0x0E000070, kAICharacterSecondPartBone = 0x0E000071;
    // The sewer boss's hand, where it holds its script (also on the root).
    static constexpr HashCode kAICharacterHandBone = 0x1000002E;
    static constexpr HashCode kAICharacterPartMarkers[2] = {0x10000019, 0x1000001A};
    static constexpr float kAICharacterPartMarkerAt[2][3] = {{0.0f, 1.0f, 0.5f}, {0.5f, 1.5f, 1.0f}};
    static constexpr float kAvoidAreaAt[3] = {10.0f, 0.0f, 9.0f};
    static constexpr uint32_t kAvoidAreaOuter = 40, kAvoidAreaInner = 15;  // tenths of a unit
    // Extra idles (character animations) play the idle's play list. They may be any
    // character-animation codes, so a test chooses which links the character answers
    // (HasAnimationLink); a code the model already links is not linked twice.
    // One-shot animations play once (kAICharacterOneShotFrames script frames of the still
    // anim at 30 a second) and post the animation end at their last frame, as the states
    // that wait for their animation's end need.
    static constexpr int16_t kAICharacterOneShotFrames = 20;
    // The character's collision shape (locator 0x10000004): a sphere of this radius resting
    // on its feet, so a character off the navigation mesh stands on the map's floor.
    static constexpr float kAICharacterShapeRadius = 0.5f;
    // The skin draws `body` (added with it).
    static void AddAICharacterModel(GeoFileBuilder& b, const std::vector<HashCode>& extraIdles = {},
                                    const std::vector<HashCode>& oneShots = {}, const Body& body = kMonsterBody);
    // The monster kinds' part objects into a file being built: each entity (type 0x02) an
    // empty entity, each script (type 0x04) a still script of kMonsterPartScriptFrames
    // frames at 30 a second.
    static constexpr int16_t kMonsterPartScriptFrames = 60;
    static void AddMonsterParts(GeoFileBuilder& b, const std::vector<HashCode>& objects);
    // ---- Monster kinds ----
    // On the test level's mesh: a rolling monster (type 5, variant kRollerBotVariant) at
    // kRollerBotAt and a spinning top (type 7, variant kSpinTopVariant) at kSpinTopAt;
    // a jumping fish (type 12, variant 0) whose spawner stands on a water surface at
    // kFishAt (jump height kFishJumpHeight, interval kFishJumpInterval seconds, splash
    // kind 1), its links 4 and 5 two distance triggers (range kFishTargetRange tenths)
    // at kFishTargetsAt; all three come back at their placements (word 7 bit 0x100).
    // The character table gives them rows of kMonsterKindHealth health on the AI
    // character's file, never attackers (flag 0x1: they leave the attack token to the
    // level's other monster); the fish's part file kFishFile holds its fin and both
    // splash scripts.
    static constexpr int32_t kRollerBotVariant = 9, kSpinTopVariant = 2;
    static constexpr float kRollerBotAt[3] = {6.5f, 0.0f, 8.0f};
    // The network path the rolling monster's own behaviour names (its wander between
    // points): three points around its placement, each joined to the other two.
    static constexpr HashCode kRollerBotNetwork = 0x0B000049;
    static constexpr float kRollerBotNetworkAt[3][3] = {{6.5f, 0.0f, 8.0f}, {8.0f, 0.0f, 8.0f}, {7.0f, 0.0f, 9.0f}};
    static constexpr float kSpinTopAt[3] = {5.0f, 0.0f, 9.5f};
    static constexpr float kFishAt[3] = {2.0f, 2.0f, 8.5f};
    static constexpr float kFishTargetsAt[2][3] = {{3.5f, 2.0f, 9.0f}, {1.0f, 2.0f, 9.5f}};
    static constexpr float kFishJumpHeight = 2.0f, kFishJumpInterval = 3.0f;
    static constexpr uint32_t kFishTargetRange = 10;
    static constexpr uint8_t kMonsterKindHealth = 3;
    static constexpr HashCode kFishFile = 0x01000066;
    static constexpr HashCode kFishParts[3] = {0x02000039, 0x0400029C, 0x0400029D};
    static void AddMonsterKindTriggers(TriggerTableBuilder& t);
    // The watch-bot's model in its file: entity kWatchBotEntity (a one-bone skin and a
    // still anim) with the hover animation in the default command list. On its bone: the
    // rotor's marker and the switch spark's (marker bones), and the trail locators
    // kWatchBotLocators at kWatchBotLocatorAt. The rotor is the anim kWatchBotRotor (a
    // one-bone skin of its own) with its looping script kWatchBotRotorScript. The
    // animations kWatchBotAnims (lost, switch use, end of climb, end of descent) each end
    // after kWatchBotAnimFrames (30 a second) with the end event. An attack event may name
    // the sphere kWatchBotRamMarker (radius kWatchBotRamRadius, at the bone). Without
    // withMarkers the bone carries no marker (the rotor then has nowhere to attach).
    static constexpr HashCode kWatchBotEntity = 0x03000011, kWatchBotHover = 0x09000003;
    static constexpr HashCode kWatchBotRotor = 0x0300000E, kWatchBotRotorScript = 0x04000030;
    static constexpr HashCode kWatchBotRotorMarker = 0x0E000009, kWatchBotSparkMarker = 0x0E00001C;
    static constexpr HashCode kWatchBotLocators[4] = {0x10000015, 0x10000016, 0x1000001B, 0x1000001C};
    static constexpr float kWatchBotLocatorAt[4][3] = {
        {-0.3f, 0.0f, 0.0f}, {0.3f, 0.0f, 0.0f}, {0.0f, 0.2f, -0.3f}, {0.0f, -0.2f, -0.3f}};
    static constexpr HashCode kWatchBotAnims[4] = {0x090000A8, 0x090000A9, 0x090000DF, 0x090000E1};
    static constexpr int16_t kWatchBotAnimFrames = 20;
    // The companion's shows, each ending like kWatchBotAnims: the seven idle shows, then
    // the sixteen tricks' shows.
    static constexpr HashCode kWatchBotShowAnims[23] = {
        0x09000007, 0x09000008, 0x09000009, 0x0900000A, 0x09000034, 0x0900006F, 0x09000070, 0x090000A4,
        0x090000A5, 0x090000A6, 0x090000A7, 0x090000C9, 0x090000CA, 0x090000CB, 0x090000CC, 0x090000CD,
        0x090000CE, 0x090000CF, 0x090000D0, 0x090000D1, 0x090000D2, 0x090000D3, 0x090000DE};
    // The tricks' shows (the last sixteen of kWatchBotShowAnims) last longer, so that the
    // bot flies to its show point before the camera while one plays.
    static constexpr int16_t kWatchBotTrickShowFrames = 120;
    // The trails the bot draws while homing or boosting (swoosh entries over the file's
    // first texture), each between two of kWatchBotLocators (indices).
    static constexpr HashCode kWatchBotTrails[3] = {0x19000003, 0x19000004, 0x19000005};
    static constexpr int kWatchBotTrailEnds[3][2] = {{0, 1}, {2, 3}, {0, 3}};
    static constexpr HashCode kWatchBotRamMarker = 0x10000040;
    static constexpr float kWatchBotRamRadius = 0.3f;
    static void AddWatchBotModel(GeoFileBuilder& b, bool withMarkers = true);
    static void AddWatchBotRotor(GeoFileBuilder& b);
    static void AddAvoidAreaTrigger(TriggerTableBuilder& t);

    // ---- Monsters ----
    // The monster's character-table row (type 5, variant 0): kMonsterHealth health,
    // attack priority kMonsterAttackPriority, magnet weight kMonsterMagnetWeight and
    // kMonsterScrap scrap. A turret spawner (type 6, variant kMonsterTurretVariant, an
    // EP02 turret) at kMonsterTurretAt, whose row (a lower attack priority,
    // kMonsterTurretAttackPriority) names kMonsterTurretFile: a two-bone skin under the
    // character entity whose bones answer kMonsterTurretBones (the part's bone and the
    // aimed bone), a still anim, and the turn animation (0x09000003) in the default command
    // list. The turret's part file kMonsterTurretPartFile holds its anim entity
    // kMonsterTurretPart (a one-bone skin and a still anim).
    static constexpr uint8_t kMonsterHealth = 3, kMonsterAttackPriority = 20;
    static constexpr uint8_t kMonsterMagnetWeight = 40, kMonsterScrap = 2;
    static constexpr int32_t kMonsterTurretVariant = 5;
    static constexpr uint8_t kMonsterTurretHealth = 2, kMonsterTurretAttackPriority = 10;
    static constexpr float kMonsterTurretAt[3] = {5.0f, 0.0f, -1.0f};
    static constexpr HashCode kMonsterTurretFile = 0x01000061, kMonsterTurretPartFile = 0x01000036;
    static constexpr HashCode kMonsterTurretPart = 0x03000012;
    static constexpr HashCode kMonsterTurretBones[2] = {0x0E000070, 0x0E000009};
    static void AddMonsterTurretTrigger(TriggerTableBuilder& t);
    static void AddMonsterTurretModel(GeoFileBuilder& b);
    static void AddMonsterTurretPart(GeoFileBuilder& b);
    static std::vector<uint8_t> MonsterTurretPartFile();
    // The dog bot's own character file kDogbotFile, which its row (type 5, row 0) names:
    // the AI character's model with, as one-shots, the animations its builder names
    // beyond the walk, the idle and the attack (kDogbotAnimations: the five periodic
    // idles, the jump turn, the two hits, the stalk's pounce, the fatal hit's two, the
    // scrambled hit's three, the electric and the magnetic hit).
    static constexpr HashCode kDogbotFile = 0x01000062;
    static constexpr HashCode kDogbotAnimations[] = {
        0x09000006, 0x09000007, 0x09000008, 0x09000009, 0x0900000A, 0x09000026, 0x09000029, 0x0900002A,
        0x0900002D, 0x09000032, 0x09000033, 0x09000076, 0x09000077, 0x09000078, 0x0900007D, 0x090000E9};
    static std::vector<uint8_t> DogbotFile();

    // ---- AI behaviour states ----
    // The character's attack kAICharacterAttack: a keyframe script on the still anim,
    // kAICharacterAttackFrames script frames long (30 a second), that posts an attack
    // record (0x1600000a, the marker kAICharacterAttackMarker, lasting
    // kAICharacterAttackLength frames) at kAICharacterAttackAt and the animation end at
    // its last frame. Returns its play list for the default command list.
    static constexpr HashCode kAICharacterAttack = 0x09000027, kAICharacterAttackMarker = 0x10000040;
    static constexpr int16_t kAICharacterAttackAt = 10, kAICharacterAttackFrames = 30;
    static constexpr uint16_t kAICharacterAttackLength = 10;
    static HashCode AddAICharacterAttack(GeoFileBuilder& b);
    // ---- Beams ----
    // The beams' textures (the electric beams' kBeamTexture, the aim path's
    // kAimPathTexture) and their short scripts (the electricity beam's start and
    // end, the electro-bomb beam's start) in the player's file.
    static constexpr HashCode kBeamTexture = 0x06000001, kAimPathTexture = 0x0600001E;
    static constexpr HashCode kBeamScripts[3] = {0x04000242, 0x04000243, 0x0400001C};
    static void AddBeamData(GeoFileBuilder& b);
    // ---- Player ball ----
    // The ball's character file (kBallFile): the player model (AddPlayerModel; its
    // entity 0x0300000E is the ball's body animation) and the three entity parts the ball
    // attaches, the shell, the inner part and the boost glow, and its two scripted models
    // (withoutPart, when given, is left out). The sound data file kBallSoundFile: entity kBallSoundEntity with the
    // level flow's two ambient lists (items 0 and 1), then the ball's boost (2) and bump
    // (3) sound lists.
    static constexpr HashCode kBallFile = 0x01000049;
    static constexpr HashCode kBallShell = 0x02000022, kBallInner = 0x02000020, kBallGlow = 0x02000073;
    // The body skin draws a blue box kBallBodySize across round the ball's centre.
    static constexpr float kBallBodySize = 1.2f;
    static constexpr Body kBallBody = {0x02000002, 0x06000046, {0x30, 0x60, 0xE0}, {kBallBodySize, kBallBodySize, kBallBodySize}, 0.0f};
    // Scripted models of the ball's file: the landing dust and the race form's flame.
    static constexpr HashCode kBallLandingDust = 0x0400027a, kBallRaceFlame = 0x0400027b;
    static constexpr HashCode kBallSoundFile = 0x010000ca, kBallSoundEntity = 0x14000011;
    static constexpr HashCode kBallBoostSounds[2] = {0x1af00390, 0x1af00391};
    static constexpr HashCode kBallBumpSounds[3] = {0x1af00392, 0x1af00393, 0x1af00394};
    static std::vector<uint8_t> BallFile(HashCode withoutPart = 0, HashCode code = kBallFile);
    static std::vector<uint8_t> BallSoundFile();
    // Their contents, into a file being built.
    static void AddBallModel(GeoFileBuilder& b, HashCode withoutPart = 0);
    static void AddBallSounds(GeoFileBuilder& b);
    // Appends the ball's files (the ball, its sounds, the chase form's and the effects'
    // files) to a data set's files.
    static void AddBallFiles(std::vector<File>& files);
    // The chase form's character file (kChaseFile): the player model and the chase
    // body kChaseBody (an anim of the player's skin, the chase's body animation) and the
    // rail marker kChaseRailMarker (a still script); withoutPart, when given, is left out.
    static constexpr HashCode kChaseFile = 0x01000086, kChaseBody = 0x03000017, kChaseRailMarker = 0x04000277;
    static std::vector<uint8_t> ChaseFile(HashCode withoutPart = 0);
    // The balls' effect file kBallEffectFile: the sparks of a hit (plain and flagged),
    // the bump flash and the three splashes, each a short script that makes a small
    // quad of kBallEffectTexture; the ball file also holds the damage smoke
    // kBallDamageSmoke (a particle definition of grey puffs, rising).
    static constexpr HashCode kBallEffectFile = 0x0100004A;
    static constexpr HashCode kBallSparks[2] = {0x040002B2, 0x040002F7};
    static constexpr HashCode kBallBump = 0x04000077, kBallSplash = 0x0400008A;
    static constexpr HashCode kBallEffectTexture = 0x06000040, kBallEffectQuad = 0x02000040;
    static constexpr HashCode kBallDamageSmoke = 0x1100000E, kBallSmokeTexture = 0x06000041;
    static std::vector<uint8_t> BallEffectFile();

    // The ball level kBallLevel (the level table's ball test level, listed in the
    // developer "Level" menu as every level file is): the two zones of the test level
    // (x 0..10 and 10..20, z -10..10). Zone 0's floor slopes down along +z from
    // kBallSlopeTop at z = -10 to 0 at z = 0 and is flat beyond; zone 1's is flat at 0.
    // Entry 0 is the ball (player trigger variant 1) near the top of the slope facing
    // downhill (+z) at kBallStartAt; a ball-boost pad (type 84, facing +z, range
    // kBallPadRange) lies on the flat at kBallPadAt; an upward fan (on, lift
    // kBallFanLift, entry radius 2, leave radius 3) stands in zone 1 at kBallFanAt.
    // Entry 1 is the chase form (variant 3) at kChaseStartAt facing +z, beside the
    // guide path kChaseGuide (path list 5) that runs along +z through zone 1.
    static constexpr HashCode kBallLevel = 0x01000074;
    static constexpr float kBallSlopeTop = 2.0f;
    static constexpr float kBallStartAt[3] = {5.0f, 1.6f, -8.0f};
    static constexpr float kBallPadAt[3] = {5.0f, 0.0f, 3.0f};
    static constexpr uint32_t kBallPadRange = 20;  // tenths of a unit
    static constexpr float kBallFanAt[3] = {18.0f, 0.0f, 5.0f};
    static constexpr float kBallFanLift = 2.0f;
    static constexpr float kChaseStartAt[3] = {14.0f, 0.0f, -8.0f};
    static constexpr HashCode kChaseGuide = 0x0b000020;
    // A hazard (type 24, on, scripted attack) stands in zone 1 at kBallHazardAt, away from
    // the slope's line and the chase's guide: its script kBallHazardScript shows the model
    // kBallHazardModel, whose marker kBallHazardMarker is a sphere of radius
    // kBallHazardRadius kBallHazardRise above the floor, and starts a new attack on that
    // marker every kBallHazardPeriod frames (at 30 a second), each lasting the period. The
    // ball's model answers attacks with a hit sphere of its own radius (kBallHitRadius).
    static constexpr HashCode kBallHazardScript = 0x0400004B, kBallHazardModel = 0x02000075;
    static constexpr HashCode kBallHazardMarker = 0x10000041;
    static constexpr float kBallHazardAt[3] = {18.0f, 0.0f, -5.0f};
    static constexpr float kBallHazardRadius = 1.0f, kBallHazardRise = 1.0f, kBallHitRadius = 1.0f;
    static constexpr uint16_t kBallHazardPeriod = 20;
    // The hazard's look: a red box kBallHazardSize across round its marker.
    static constexpr float kBallHazardSize = 0.8f;
    static constexpr Body kBallHazardBody = {
        0x02000076, 0x06000045, {0xE0, 0x20, 0x20}, {kBallHazardSize, kBallHazardSize, kBallHazardSize}, kBallHazardRise};
    static std::vector<uint8_t> BallLevelFile();
    static std::vector<uint8_t> BallLevelTriggers();
    static void AddBallLevelFloor(GeoFileBuilder& b, MapSpec& map);
    // ---- Player holds ----
    // The player's grab marker (0x10000005) and its two hand markers (0x10000007,
    // 0x10000008) on the root: the grab point kGrabMarkerAt, the hands kHandSpread to
    // either side of it along x.
    static constexpr float kGrabMarkerAt[3] = {0.0f, 1.8f, 0.4f};
    static constexpr float kHandSpread = 0.1f;
    // ---- Player variants ----
    // The arm model in the player's file (AddPlayerModel), the entity both the aim view's
    // arm and the final-boss player show: a skin of two bones (the second carries the
    // weapon marker kWeaponBone) with the wall-check locators 0x1000001D and 0x1000001E on
    // the root at z kArmBlockMarkerZ, and a still anim; beside it the final-boss player's
    // skin model (a still script).
    static constexpr HashCode kPlayerArmEntity = 0x03000014, kPlayerArmSkin = 0x0D000031;
    static constexpr HashCode kArmBlockMarkers[2] = {0x1000001D, 0x1000001E};
    static constexpr float kArmBlockMarkerZ[2] = {0.2f, 1.0f};
    static constexpr HashCode kFinalBossSkin = 0x04000274;
    static void AddPlayerArmModel(GeoFileBuilder& b, int animPart);
    // The player's rail catches (0x0900006E dropping, 0x090000BA from a jump) in its file:
    // each sets animation flag 1 at frame kRailCatchFlagAt and ends at kRailCatchFrames.
    static constexpr HashCode kRailCatchAnims[2] = {0x0900006E, 0x090000BA};
    static constexpr int16_t kRailCatchFrames = 12, kRailCatchFlagAt = 4;
    // The player's hook animations in its file: the grabs (0x09000081 from a standing
    // fall, 0x09000082 from a run) and the let-go (0x09000083) each set animation flag 1
    // at frame kHookFlagAt and end at kHookFrames.
    static constexpr HashCode kHookAnims[3] = {0x09000081, 0x09000082, 0x09000083};
    static constexpr int16_t kHookFrames = 12, kHookFlagAt = 6;
    // The definition file's upgrade table (entity kUpgradeEntity, rows of 12 bytes: id,
    // -, flags): among its rows the hook gadget, so that a player given it holds it (the
    // watch-bot level's section names the others).
    static constexpr HashCode kUpgradeEntity = 0x14000003, kHookGadget = 0x4800000B;
    // The aim view's upgrade, among the upgrade rows: the test level's row gives it.
    static constexpr HashCode kAimViewUpgrade = 0x48000026;
    // The player's start of the watch-bot's remote control (0x090000C1), which ends at
    // kWatchBotControlStartFrames (the player then holds the control stick).
    static constexpr HashCode kWatchBotControlStart = 0x090000C1;
    static constexpr int16_t kWatchBotControlStartFrames = 12;
    // The test level's holds in zone 1, up in the air (the collision mesh of the zone's
    // sub-zone object): a ledge edge (a polyline segment with surface flag 0x8) from
    // kLedgeFrom kLedgeLength along +x (the hanging player faces +z), in the zone's far
    // corner; a hook strip (a polygon with flag 0x20, 0.2 wide, its sides edges) from
    // kHookStripAt kHookStripLength along +z, at the zone's -x side, where the camera
    // behind the hanging player stays clear of the level's -z wall and the start's
    // camera trigger does not take it; and a rail of path list 4 (record flag 0x200)
    // through kRailPoints, along -x.
    static constexpr float kLedgeFrom[3] = {14.5f, 3.0f, -9.0f};
    static constexpr float kLedgeLength = 4.0f;
    static constexpr uint16_t kLedgeFlags = 0x8;
    static constexpr float kHookStripAt[3] = {11.0f, 4.0f, -1.0f};
    static constexpr float kHookStripLength = 4.0f;
    static constexpr uint16_t kHookStripFlags = 0x20;
    static constexpr HashCode kRailPath = 0x0B000801;
    static constexpr uint32_t kRailFlag = 0x200;
    static constexpr float kRailPoints[3][3] = {{18.0f, 3.5f, -5.0f}, {15.0f, 3.5f, -5.0f}, {12.0f, 3.5f, -5.0f}};
    static CollisionMeshSpec TestLevelHolds();
    // ---- Final boss ----
    // The final-boss level kFinalBossLevel (its level table row exists): the two zones of
    // the test level stretched along z to cover -10..45 with a flat floor at 0. Entry 0 is
    // the final-boss player (player trigger variant 5, the variant table's row 6) at
    // kFinalBossPlayerAt, its links 0 and 1 to message relays. The fight's controller
    // (type 19) stands at kFinalBossControllerAt, linked to five machine triggers (type
    // 18, the level's entity kFinalBossMachineModel with the rider's seat and the missile
    // start) along x at z kFinalBossMachineZ, its link 5 to a disabled relay and link 6 to
    // a relay; all live in every band. The arena file kFinalBossArenaFile holds the wave
    // table (every pair {1, 1}: one monster of character type 5, variant 0, a machine),
    // the machines' looping state scripts, the pickup, missile and blast scripts; the rider's
    // file kFinalBossRiderFile a one-bone character skin under 0x0300000E.
    static constexpr HashCode kFinalBossLevel = 0x010000BB;
    static constexpr HashCode kFinalBossArenaFile = 0x010000BC, kFinalBossRiderFile = 0x01000051;
    static constexpr HashCode kFinalBossWaveTable = 0x14000010;
    static constexpr HashCode kFinalBossMachineModel = 0x02000050;
    static constexpr float kFinalBossPlayerAt[3] = {10.0f, 0.0f, 5.0f};
    static constexpr float kFinalBossControllerAt[3] = {10.0f, 10.0f, 30.0f};
    static constexpr float kFinalBossMachineZ = 30.0f;
    static constexpr int kFinalBossMachines = 5;
    static std::vector<uint8_t> FinalBossLevelFile();
    static std::vector<uint8_t> FinalBossArenaFile();
    static void AddFinalBossFiles(std::vector<File>& files);
    // ---- Executive boss ----
    // A turret skin file of the executive boss's parts (0x010000A7..A9): a one-bone skin
    // kExecTurretSkin with the part's breech, muzzle and launcher locators
    // (kExecBreechAt, kExecMuzzleAt, kExecLauncherAt, in the skin's frame), the turret
    // skeleton anim 0x03000018 (still) and a command set of every turret animation whose
    // default list plays that anim again; every animation but the closed pose (0x090000E8)
    // posts its end (0x16000001) after half a second. Without withBreech the skin lacks
    // the breech locator.
    static constexpr HashCode kExecTurretSkin = 0x0D0000A7;
    static constexpr float kExecBreechAt[3] = {0.0f, 0.0f, 0.0f};
    static constexpr float kExecMuzzleAt[3] = {0.0f, 0.0f, 1.0f};
    static constexpr float kExecLauncherAt[3] = {0.0f, 1.0f, 0.0f};
    static std::vector<uint8_t> ExecTurretFile(HashCode code, bool withBreech = true);
    // ---- Bosses of the test level ----
    // Started only by messages, away from the player's start: the sewer fight (the boss
    // trigger kSewerBoss at the machine, the first point of its 6-point path kSewerPath;
    // five cannon triggers on its links 0-4, the first the player's; its link 7 a chain of
    // two relays), an executive controller whose links 0 and 1 are two boss parts (the
    // level's hatch script, which asks the parts' settle and rise conditions), and the chase boss kCorvax on kCorvaxPath (type-12 data at
    // its second point, a type-9 switch to kCorvaxSecondPath at its last). Files: the
    // sewer boss (the AI character's model), the chase boss's script, the turret skins.
    static constexpr HashCode kSewerPath = 0x0B0000C0, kCorvaxPath = 0x0B0000C1, kCorvaxSecondPath = 0x0B0000C2;
    static constexpr float kSewerMachineAt[3] = {6.0f, 0.0f, 12.0f};
    static constexpr float kCorvaxAt[3] = {4.0f, 0.0f, 0.0f};
    static constexpr float kExecPartAt[3] = {18.0f, 0.0f, 12.0f};
    static constexpr HashCode kSewerBossFile = 0x0100009F, kCorvaxFile = 0x010000B5, kCorvaxScript = 0x04000273;
    static void AddBossTriggers(TriggerTableBuilder& t);
    static void AddBossFiles(std::vector<File>& files);
    // ---- Watch-bot level ----
    // The watch-bot level kWatchBotLevel (the level table's "Enemies Testmap", whose row
    // gives the player the watch-bot 0x48000001 on a fresh entry; the definition file's
    // upgrade list kUpgradeEntity holds that id): the test level's two zones with a flat
    // floor at 0 and the player's entry (entry 0) at kPlayerStartAt. In zone 0 the floor
    // cells under kWatchBotEchoArea (x, z from and to) have faces of kind 0x58 (flags
    // kWatchBotEchoFace), and a wall of kind 0x20 (kWatchBotWallFace, facing -z) stands
    // along z kWatchBotWallZ from x kWatchBotWallX[0] to [1], kWatchBotWallHeight high.
    // The path kWatchBotPath runs through kWatchBotPathPoints, from zone 1 over the
    // kind-0x58 faces; a watch-bot zone (type 87, live) at its first point asks for mode 3
    // on it within kWatchBotZoneInner (tenths of a unit; no outer radius) and allows the
    // boost (word 2 bit 0x4).
    static constexpr HashCode kWatchBotLevel = 0x0100000F;
    static constexpr HashCode kWatchBotUpgrade = 0x48000001;
    static constexpr uint16_t kWatchBotEchoFace = 0x58, kWatchBotWallFace = 0x20;
    static constexpr float kWatchBotEchoArea[4] = {0.0f, -5.0f, 10.0f, 0.0f};
    static constexpr float kWatchBotWallZ = 8.0f, kWatchBotWallX[2] = {2.0f, 8.0f}, kWatchBotWallHeight = 4.0f;
    static constexpr HashCode kWatchBotPath = 0x0B000F01;
    static constexpr float kWatchBotPathPoints[6][3] = {{13.0f, 2.0f, -3.0f}, {11.0f, 2.0f, -3.0f}, {9.0f, 2.0f, -3.0f},
                                                        {7.0f, 2.0f, -3.0f},  {5.0f, 2.0f, -3.0f},  {3.0f, 2.0f, -3.0f}};
    static constexpr uint32_t kWatchBotZoneInner = 25;
    static std::vector<uint8_t> WatchBotLevelFile();
    static void AddWatchBotWall(MeshSpec& floor);
    // The watch-bot's tricks: the upgrade list holds the command gadget
    // kWatchBotCommandGadget and the sixteen weapon parts kWatchBotTrickParts (each part
    // unlocks one trick and brings the gadget with it), so that a player given a part
    // owns both.
    static constexpr HashCode kWatchBotCommandGadget = 0x48000009;
    static constexpr HashCode kWatchBotTrickParts[16] = {0x4800000E, 0x4800000F, 0x48000010, 0x48000011,
                                                         0x48000012, 0x48000013, 0x48000014, 0x48000015,
                                                         0x48000016, 0x48000017, 0x48000018, 0x48000019,
                                                         0x4800001A, 0x4800001B, 0x4800001C, 0x4800001D};
};


}  // namespace TestSupport
