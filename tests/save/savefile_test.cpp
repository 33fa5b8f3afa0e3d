// savefile_test.cpp -- save files written from a snapshot and read back into the script
// machine: every value type, shared arrays, private copies, damaged files, failed writes.
#include "fixture.h"
#include "sound/sound.h"
#include "storage/storage.h"
#include "text/text.h"
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <random>
#include <set>
#include <sys/wait.h>
#include <unistd.h>

// Takes a snapshot of a small script machine, writes it to a save file, resets the machine and
// loads the file back, then compares values, frames, thumbnail, history and music. SetUp leaves
// the main thread at the entry point of a compiled object, so that its frame can be found again by
// a load. A snapshot must exist before a write, and the write stores what the snapshot holds, not
// the live state. Other tests damage the bytes of a good file, or break off a write, and check
// what is refused and what survives.
struct SaveFiles : SaveTest {
    ScriptObject* object = nullptr;
    void SetUp() override
    {
        SaveTest::SetUp();
        object = Compile("game", "entry $main() { wait(1); wait(1); }\n$other() { wait(1); }\n");
        ASSERT_NE(object, nullptr);
        StartAtEntry(object);
    }
    // Snapshot now (the main thread waiting where it stands) and write it to slot 1.
    std::string SaveNow()
    {
        // EXPECT is used here because the ASSERT macros return without a value and do not compile
        // in a function that returns a string.
        EXPECT_TRUE(TakeSnapshot(false));
        std::string path = SlotPath(1);
        EXPECT_TRUE(WriteSave(path, "test"));
        return path;
    }
    // The reset and load the host runs when a load was asked for.
    bool LoadBack(const std::string& path)
    {
        mainThread = ResetForStart();
        bool ok = LoadSave(path);
        // Looked up again even after a refused load, so that tests of damaged files can still
        // inspect the fresh thread.
        mainThread = FindThread(0);
        return ok;
    }
};

struct ValueCase {
    const char* name;
    Value (*make)();
};
// The values are built when a test calls make, not during static initialisation. Negative zero is
// a case of its own because SameValue compares float bits: -0.0f equals 0.0f as a number but
// differs in its sign bit.
static const ValueCase kValues[] = {
    {"int zero", [] { return IntV(0); }},
    {"int negative", [] { return IntV(-7); }},
    {"int minimum", [] { return IntV(INT32_MIN); }},
    {"float", [] { return FloatV(1.5f); }},
    {"float negative zero", [] { return FloatV(-0.0f); }},
    {"empty string", [] { return StrV(""); }},
    {"Japanese string", [] { return StrV("セーブのテスト、日本語。"); }},
    {"long string", [] { return StrV(std::string(3000, 'x').c_str()); }},
    {"int array 2x3x4", [] { return IntArrayV(2, 3, 4, -5); }},
    {"float array", [] { return FloatArrayV(5, 0.25f); }},
    {"string array", [] { return StrArrayV({"", "a", "日本", "last"}); }},
};

TEST_F(SaveFiles, EveryValueTypeComesBackInEachTable)
{
    std::vector<Value> want;
    int i = 0;
    for (const ValueCase& c : kValues) {
        std::string g = "@g" + std::to_string(i) + "@GLOBAL", t = "%t" + std::to_string(i) + "@GLOBAL";
        Value v = c.make();
        want.push_back(v);
        // want keeps the reference that make returned, and this extra one is for the stack push
        // below. SetVar takes over the reference it is given, so the two variables get ValueCopy
        // results instead.
        ValueRetain(v);
        SetVar(g.c_str(), SC_GLOBAL, ValueCopy(v));
        SetVar(t.c_str(), SC_THREAD, ValueCopy(v));
        vm_push_value(v);   // a stack value of frame 0
        ++i;
    }
    std::string path = SaveNow();
    ASSERT_TRUE(LoadBack(path));
    i = 0;
    for (const ValueCase& c : kValues) {
        SCOPED_TRACE(c.name);
        std::string g = "@g" + std::to_string(i) + "@GLOBAL", t = "%t" + std::to_string(i) + "@GLOBAL";
        Value* gv = GetVar(g.c_str(), SC_GLOBAL);
        Value* tv = GetVar(t.c_str(), SC_THREAD);
        ASSERT_NE(gv, nullptr);
        ASSERT_NE(tv, nullptr);
        EXPECT_TRUE(SameValue(*gv, want[size_t(i)]));
        EXPECT_TRUE(SameValue(*tv, want[size_t(i)]));
        EXPECT_EQ(gv->scope, SC_GLOBAL);
        EXPECT_EQ(tv->scope, SC_THREAD);
        // Slot 0 of the stack belongs to the thread, so the pushed values begin at index 1.
        const Value& sv = mainThread->stack[1 + i];
        EXPECT_TRUE(SameValue(sv, want[size_t(i)]));
        EXPECT_EQ(sv.scope, SC_LOCAL);
        ++i;
    }
    // After the loop i is 11, the number of cases, so the expected top is 12: the reserved slot
    // and the eleven pushed values.
    EXPECT_EQ(mainThread->frames[0].stackTop, 1 + i);
    EXPECT_EQ(g_alreadyRead, 1);
    EXPECT_TRUE(g_saveFlags.saving && g_saveFlags.savePoints);
    for (Value& v : want) ValueRelease(v);
}

TEST_F(SaveFiles, AnArrayReachedTwiceIsWrittenOnceAndSharedAgain)
{
    Value arr = IntArrayV(1, 1, 10, 3);
    SetVar("@a#@GLOBAL", SC_GLOBAL, ValueCopy(arr));
    SetVar("@b#@GLOBAL", SC_GLOBAL, ValueCopy(arr));
    vm_push_value(arr);   // the stack's reference
    std::string path = SaveNow();

    std::vector<uint8_t> bytes = ReadBytes(path);
    SaveFileView v;
    std::string why;
    ASSERT_TRUE(ParseSaveFile(bytes.data(), bytes.size(), v, why)) << why;
    // A block has 24 bytes before its elements, so ten elements make 24 + 40 = 64 bytes. Writing
    // the array once per reference would give 192.
    EXPECT_EQ(v.areaSize, 24u + 4u * 10u);   // one array block and nothing else
    ASSERT_EQ(v.globals.size(), 2u);
    // For an array, third is the offset of its block in the data area, so equal offsets mean one
    // shared block.
    EXPECT_EQ(v.globals[0].third, v.globals[1].third);
    EXPECT_EQ(v.globals[0].third, v.stack[1].third);

    ASSERT_TRUE(LoadBack(path));
    Value* a = GetVar("@a#@GLOBAL", SC_GLOBAL);
    Value* b = GetVar("@b#@GLOBAL", SC_GLOBAL);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->payload, b->payload);
    EXPECT_EQ(a->payload, mainThread->stack[1].payload);
    // The three references are the two globals and the stack slot; a wrong count would free the
    // block too early or never.
    EXPECT_EQ(ArrBlock(a->payload)->refs, 3);
    ArrBlock(a->payload)->elem[4] = 999;   // one array: a change through one is seen through the other
    EXPECT_EQ(ArrBlock(b->payload)->elem[4], 999u);
}

TEST_F(SaveFiles, TheSnapshotKeepsTheSavePointsValuesNotThoseOfTheWrite)
{
    Value arr = IntArrayV(1, 1, 3, 1);
    SetVar("@a#@GLOBAL", SC_GLOBAL, arr);
    SetVar("@n@GLOBAL", SC_GLOBAL, IntV(5));
    ASSERT_TRUE(TakeSnapshot(false));
    // The game runs on after the save point; the save menu writes later.
    ArrBlock(GetVar("@a#@GLOBAL", SC_GLOBAL)->payload)->elem[0] = 1000;
    GetVar("@n@GLOBAL", SC_GLOBAL)->payload = 6;
    std::string path = SlotPath(2);
    ASSERT_TRUE(WriteSave(path, "test"));
    ASSERT_TRUE(LoadBack(path));
    // The live array was changed in place, so a snapshot that merely shared it would bring back
    // 1000 here.
    EXPECT_EQ(ArrBlock(GetVar("@a#@GLOBAL", SC_GLOBAL)->payload)->elem[0], 1u);
    EXPECT_EQ(GetVar("@n@GLOBAL", SC_GLOBAL)->payload, 5u);
}

TEST_F(SaveFiles, AStringArraySlotWithoutAStringComesBackEmpty)
{
    Value arr = StrArrayV({"x", "y", "z"});
    uint32_t& slot = ArrBlock(arr.payload)->elem[1];
    // The string "y" is released before its slot is cleared, since the array holds the reference
    // to it.
    ValueRelease(Value{0, VT_STRING, 0, slot});
    slot = 0;   // no string in this slot
    SetVar("@s$#@GLOBAL", SC_GLOBAL, arr);
    std::string path = SaveNow();

    std::vector<uint8_t> bytes = ReadBytes(path);
    SaveFileView v;
    std::string why;
    ASSERT_TRUE(ParseSaveFile(bytes.data(), bytes.size(), v, why)) << why;
    // The element lies at the block's offset plus 24 bytes of header plus 4 for element 0. An
    // empty slot is written as kNoString rather than as an offset.
    EXPECT_EQ(GetU32(v.area + v.globals[0].third + 24 + 4), kNoString);

    ASSERT_TRUE(LoadBack(path));
    const ArrayBlock* a = ArrBlock(GetVar("@s$#@GLOBAL", SC_GLOBAL)->payload);
    // The load puts a real, empty string in the slot, so code that reads the element afterwards
    // finds a text and not a zero handle.
    EXPECT_NE(a->elem[1], 0u);
    EXPECT_STREQ(StrText(a->elem[1]), "");
    EXPECT_STREQ(StrText(a->elem[2]), "z");
}

TEST_F(SaveFiles, TheCommentThumbnailAndFramesAreInTheFile)
{
    SetSaveComment("第一章∵はじまり");
    std::vector<uint8_t> px(4 * 2 * 3);
    // The 24 bytes run from 0 to 115 in steps of 5, so no two are equal and a shifted or swapped
    // byte would show.
    for (size_t i = 0; i < px.size(); ++i) px[i] = uint8_t(i * 5);
    ASSERT_TRUE(gfx_save_thumbnail_set(px.data(), 4, 2));
    g_frame->line = 12;
    std::string path = SaveNow();
    std::vector<uint8_t> bytes = ReadBytes(path);
    SaveFileView v;
    std::string why;
    ASSERT_TRUE(ParseSaveFile(bytes.data(), bytes.size(), v, why)) << why;
    EXPECT_EQ(v.comment, "第一章∵はじまり");
    ASSERT_EQ(v.thumbW, 4);
    // Pixel 7 is the last of the 4 x 2 pixels and 2 is its last channel: byte 23, the end of the
    // picture.
    EXPECT_EQ(v.thumbnail[3 * 7 + 2], uint8_t(23 * 5));
    ASSERT_EQ(v.frames.size(), 1u);
    EXPECT_STREQ(v.frames[0].object, "GAME.VKO");
    // The file holds the code position as an offset from the start of the object's code; the load
    // turns it back into a pointer, which is checked at the end of this test.
    EXPECT_EQ(v.frames[0].pc, object->entryOffset);
    EXPECT_EQ(v.frames[0].line, 12);

    // Thumbnail and comment are cleared first, so that what is found after the load must have come
    // from the file.
    gfx_save_thumbnail_clear();
    SetSaveComment("");
    ASSERT_TRUE(LoadBack(path));
    EXPECT_STREQ(g_snapshot.comment, "第一章∵はじまり");
    int32_t w = 0, h = 0;
    const uint8_t* thumb = gfx_save_thumbnail(&w, &h);
    ASSERT_NE(thumb, nullptr);
    EXPECT_EQ(w, 4);
    EXPECT_EQ(thumb[3 * 7 + 2], uint8_t(23 * 5));
    EXPECT_EQ(mainThread->frames[0].line, 12);
    EXPECT_EQ(mainThread->frames[0].pc, object->code + object->entryOffset);
}

TEST_F(SaveFiles, ASaveWithoutAThumbnailLeavesNoneAfterTheLoad)
{
    std::string path = SaveNow();   // no thumbnail yet
    std::vector<uint8_t> px(4 * 2 * 3, 0x55);
    ASSERT_TRUE(gfx_save_thumbnail_set(px.data(), 4, 2));   // captured after that save
    ASSERT_TRUE(LoadBack(path));
    int32_t w = -1, h = -1;
    EXPECT_EQ(gfx_save_thumbnail(&w, &h), nullptr);
    // w starts at -1, so a 0 shows that the call also reports the size when there is no thumbnail.
    EXPECT_EQ(w, 0);
    // The next save is written without one, as the loaded one was.
    ASSERT_TRUE(TakeSnapshot(false));
    ASSERT_TRUE(WriteSave(SlotPath(2), "test"));
    std::vector<uint8_t> bytes = ReadBytes(SlotPath(2));
    ASSERT_GE(bytes.size(), kSaveHeaderBytes);
    EXPECT_EQ(GetU32(&bytes[kSaveThumbWOffset]), 0u);
}

TEST_F(SaveFiles, TheMessageHistoryOfTheSavePointComesBack)
{
    // A history as the console leaves it: the newest entry ends at the last byte.
    std::vector<uint8_t> history(kHistoryBytes, 0);
    const char entry[] = "\\w";
    std::memcpy(&history[kHistoryBytes - 6], entry, 3);
    // The entry takes the last 6 bytes of the buffer: backslash, w, NUL, a zero, this 6 and a
    // final zero. The 6 is thus the distance from the entry's start to the end.
    history[kHistoryBytes - 2] = 6;
    // These bytes run from 232 up to 255 and on from 0 to 75, so the comparison also covers a part
    // of the buffer away from the newest entry.
    for (size_t i = 1000; i < 1100; ++i) history[i] = uint8_t(i);
    text_history_restore(history.data());
    ASSERT_TRUE(TakeSnapshot(false));
    text_history_clear();   // the game shows more text after the save point
    std::string path = SlotPath(1);
    ASSERT_TRUE(WriteSave(path, "test"));
    ASSERT_TRUE(LoadBack(path));
    EXPECT_EQ(std::memcmp(text_history_bytes(), history.data(), kHistoryBytes), 0);
}

// One second of silence as 16-bit mono PCM at 22050 Hz.
static std::string SilentWav()
{
    const uint32_t rate = 22050, bytes = rate * 2;
    std::string w = "RIFF";
    auto u32 = [&w](uint32_t v) { for (int i = 0; i < 4; ++i) w.push_back(char(v >> (8 * i))); };
    auto u16 = [&w](uint16_t v) { w.push_back(char(v)); w.push_back(char(v >> 8)); };
    // The RIFF size counts what follows it: 4 bytes of "WAVE", 24 of the format chunk, 8 of the
    // data chunk's header and the samples, here 36 + 44100 = 44136.
    u32(36 + bytes);
    w += "WAVEfmt ";
    // The format chunk has 16 bytes: PCM, one channel, 22050 samples and 44100 bytes a second, 2
    // bytes per sample frame, 16 bits.
    u32(16); u16(1); u16(1); u32(rate); u32(rate * 2); u16(2); u16(16);
    w += "data";
    u32(bytes);
    w.append(bytes, '\0');
    return w;
}

TEST_F(SaveFiles, TheMusicOfTheSavePointPlaysAgainAfterTheLoad)
{
    sound_set_device(PLAT_AUDIO_NULL);
    sound_startup();
    StorageSetBaseFolder(dir.c_str());
    std::string wav = SilentWav();
    ASSERT_TRUE(WriteBytes(dir + "/bgm.wav", std::vector<uint8_t>(wav.begin(), wav.end())));
    EXPECT_EQ(CallInt("music", {StrV("bgm")}), 0);
    EXPECT_EQ(CallInt("music_stat", {}), 1);
    ASSERT_TRUE(TakeSnapshot(false));
    CallInt("music_stop", {});   // the game goes on to a silent scene after the save point
    std::string path = SlotPath(1);
    ASSERT_TRUE(WriteSave(path, "test"));
    // With the sound reset, a playing status after the load can come only from the state in the
    // save.
    sound_reset();
    ASSERT_TRUE(LoadBack(path));
    // LoadSave alone does not complete this step: the music is started again by a separate call
    // after the load.
    RestoreSound();
    EXPECT_EQ(CallInt("music_stat", {}), 1);
    std::vector<uint8_t> bytes = ReadBytes(path);
    // The script asked for "bgm", but the save holds the name with its extension.
    EXPECT_STREQ(reinterpret_cast<const char*>(&bytes[kSoundMusicName]), "bgm.wav");
    sound_shutdown();
    StorageResetForTests();
}

TEST_F(SaveFiles, ACommentIsCutAtACharacterBoundary)
{
    std::string text(126, 'a');
    text += "日本";   // the first character ends at byte 128: it does not fit in 127
    SetSaveComment(text.c_str());
    // The first Japanese character takes bytes 126 to 128, so a cut at 127 bytes would keep one
    // byte of its three. The whole character is dropped instead.
    EXPECT_EQ(std::string(g_snapshot.comment), std::string(126, 'a'));
}

TEST_F(SaveFiles, NoSnapshotNoFile)
{
    std::string path = SlotPath(3);
    EXPECT_FALSE(WriteSave(path, "save_game"));
    EXPECT_FALSE(plat_is_file(path));
    // The report must contain the name passed as the second argument, so the script's author sees
    // which call failed.
    EXPECT_NE(g_lastScriptError.find("save_game"), std::string::npos);
}

// ---- damaged files ----------------------------------------------------------------------------

struct Damage {
    const char* name;
    const char* reason;                                  // a part of the report
    // b is the copy to damage, while v describes the undamaged file. The pointers in v lead into
    // the good bytes, so a change must go through b with offsets; area is the data area's offset
    // in the file.
    void (*apply)(std::vector<uint8_t>& b, const SaveFileView& v, size_t area);
};

// The file offset of a record (the records lie just before the data area).
static size_t RecordAt(const SaveFileView& v, size_t area, size_t index)
{
    // Records lie in the order globals, thread variables, stack. With three globals, no thread
    // variables and one stack record, index 0 is four records before the area and index 3 is one
    // before it. Within a record the type is at byte 4 and the value or offset at byte 8.
    return area - kValueRecordBytes * (v.globals.size() + v.threadVars.size() + v.stack.size() - index);
}

// Globals in this order: a string, an int array, a string array.
static const Damage kDamage[] = {
    {"file shorter than the header", "less than", [](std::vector<uint8_t>& b, const SaveFileView&, size_t) { b.resize(1000); }},
    {"wrong signature", "signature", [](std::vector<uint8_t>& b, const SaveFileView&, size_t) { b[3] = 'X'; }},
    {"data area cut short", "need", [](std::vector<uint8_t>& b, const SaveFileView&, size_t) { b.pop_back(); }},
    {"global count beyond the file", "need", [](std::vector<uint8_t>& b, const SaveFileView&, size_t) { PutU32(&b[kSaveGlobalsOffset], 0x10000000); }},
    {"negative stack count", "negative", [](std::vector<uint8_t>& b, const SaveFileView&, size_t) { PutU32(&b[kSaveStackOffset], 0xFFFFFFF0u); }},
    {"data area size beyond the file", "need", [](std::vector<uint8_t>& b, const SaveFileView&, size_t) { PutU32(&b[kSaveAreaSizeOffset], 0xFFFFFFF0u); }},
    {"depth beyond any thread", "depth", [](std::vector<uint8_t>& b, const SaveFileView&, size_t) { PutU32(&b[kSaveDepthOffset], 300); }},
    {"negative depth", "depth", [](std::vector<uint8_t>& b, const SaveFileView&, size_t) { PutU32(&b[kSaveDepthOffset], 0xFFFFFFFFu); }},
    {"huge thumbnail", "need", [](std::vector<uint8_t>& b, const SaveFileView&, size_t) { PutU32(&b[kSaveThumbWOffset], 0x7FFFFFFF); PutU32(&b[kSaveThumbHOffset], 0x7FFFFFFF); }},
    {"object name without its end", "object name", [](std::vector<uint8_t>& b, const SaveFileView&, size_t) { std::memset(&b[kSaveHeaderBytes], 'A', 128); }},
    {"stack top above the stack", "stack top", [](std::vector<uint8_t>& b, const SaveFileView&, size_t) { PutU32(&b[kSaveHeaderBytes + 136], 1000); }},
    {"locals base below the stack", "locals base", [](std::vector<uint8_t>& b, const SaveFileView&, size_t) { PutU32(&b[kSaveHeaderBytes + 132], 0); }},
    {"record of unknown type", "unknown type", [](std::vector<uint8_t>& b, const SaveFileView& v, size_t area) { PutU32(&b[RecordAt(v, area, 0) + 4], 9); }},
    {"string offset outside the area", "outside the data area", [](std::vector<uint8_t>& b, const SaveFileView& v, size_t area) { PutU32(&b[RecordAt(v, area, 0) + 8], v.areaSize + 100); }},
    {"string without its NUL", "NUL", [](std::vector<uint8_t>& b, const SaveFileView& v, size_t area) {
         // A string block keeps its size at byte 8 and its text from byte 12, and the size counts
         // the NUL. For "text" the size is 5, so the byte overwritten is s + 16.
         size_t s = area + GetU32(&b[RecordAt(v, area, 0) + 8]);
         b[s + 12 + GetU32(&b[s + 8]) - 1] = 'x';
     }},
    {"string size past the area", "runs past", [](std::vector<uint8_t>& b, const SaveFileView& v, size_t area) {
         PutU32(&b[area + GetU32(&b[RecordAt(v, area, 0) + 8]) + 8], 0x7FFFFFFF);
     }},
    {"string of size 0", "size 0", [](std::vector<uint8_t>& b, const SaveFileView& v, size_t area) {
         PutU32(&b[area + GetU32(&b[RecordAt(v, area, 0) + 8]) + 8], 0);
     }},
    {"array dimensions whose product overflows", "dimensions", [](std::vector<uint8_t>& b, const SaveFileView& v, size_t area) {
         size_t a = area + GetU32(&b[RecordAt(v, area, 1) + 8]);
         // The product is 2 to the power 48, which is 0 in 32 bits, so a check that multiplied in
         // 32 bits would see an empty array.
         PutU32(&b[a + 8], 65536); PutU32(&b[a + 12], 65536); PutU32(&b[a + 16], 65536);
     }},
    {"array dimension of 0", "dimensions", [](std::vector<uint8_t>& b, const SaveFileView& v, size_t area) {
         PutU32(&b[area + GetU32(&b[RecordAt(v, area, 1) + 8]) + 12], 0);
     }},
    {"array longer than the area", "runs past", [](std::vector<uint8_t>& b, const SaveFileView& v, size_t area) {
         // The dimensions become 1 x 2 x 100000, each acceptable as a number, but their 800000
         // bytes of elements do not fit in the area.
         PutU32(&b[area + GetU32(&b[RecordAt(v, area, 1) + 8]) + 16], 100000);
     }},
    {"string array element outside the area", "element 0", [](std::vector<uint8_t>& b, const SaveFileView& v, size_t area) {
         // An offset equal to the area's size is the first one outside it, so this tests the exact
         // limit.
         PutU32(&b[area + GetU32(&b[RecordAt(v, area, 2) + 8]) + 24], v.areaSize);
     }},
};

TEST_F(SaveFiles, DamagedFilesAreRefusedWithTheReasonAndNothingRestored)
{
    // The order of these three calls matters: the rows of kDamage reach the string as record 0,
    // the int array as record 1 and the string array as record 2.
    SetVar("@s$@GLOBAL", SC_GLOBAL, StrV("text"));
    SetVar("@a#@GLOBAL", SC_GLOBAL, IntArrayV(1, 2, 3, 0));
    SetVar("@t$#@GLOBAL", SC_GLOBAL, StrArrayV({"p", "q"}));
    std::string path = SaveNow();
    const std::vector<uint8_t> good = ReadBytes(path);
    SaveFileView gv;
    std::string why;
    ASSERT_TRUE(ParseSaveFile(good.data(), good.size(), gv, why)) << why;
    // Kept as an offset because gv.area points into good, while the damage is done to copies of
    // it.
    size_t area = size_t(gv.area - good.data());
    for (const Damage& d : kDamage) {
        SCOPED_TRACE(d.name);
        std::vector<uint8_t> bad = good;
        d.apply(bad, gv, area);
        SaveFileView v;
        why.clear();
        EXPECT_FALSE(ParseSaveFile(bad.data(), bad.size(), v, why));
        EXPECT_NE(why.find(d.reason), std::string::npos) << why;
        std::string badPath = SaveData("bad.sav");
        ASSERT_TRUE(WriteBytes(badPath, bad));
        EXPECT_FALSE(LoadBack(badPath));
        EXPECT_EQ(g_globalVars.count, 0);   // the fresh start is left as it was
        ASSERT_NE(mainThread, nullptr);
        EXPECT_EQ(mainThread->depth, 0);
        // A null code pointer at depth 0 shows that no frame of the refused file reached the new
        // thread.
        EXPECT_EQ(mainThread->frames[0].pc, nullptr);
    }
}

// The stack's first slot belongs to the thread and is never released: a file that puts a
// string array there (found by fuzzing) must not leave the array behind for good.
TEST_F(SaveFiles, TheStacksReservedSlotIsNotTakenFromTheFile)
{
    SetVar("@t$#@GLOBAL", SC_GLOBAL, StrArrayV({"p", "q"}));
    std::string path = SaveNow();
    std::vector<uint8_t> b = ReadBytes(path);
    SaveFileView v;
    std::string why;
    ASSERT_TRUE(ParseSaveFile(b.data(), b.size(), v, why)) << why;
    size_t area = size_t(v.area - b.data());
    size_t stack0 = RecordAt(v, area, v.globals.size() + v.threadVars.size());
    // Record 0 is the string array, so the file now claims the same array for the global and for
    // the reserved stack slot.
    std::memcpy(&b[stack0], &b[RecordAt(v, area, 0)], kValueRecordBytes);
    ASSERT_TRUE(WriteBytes(path, b));
    ASSERT_TRUE(LoadBack(path));
    EXPECT_EQ(mainThread->stack[0].type, VT_INT);
    EXPECT_EQ(mainThread->stack[0].payload, 0u);
    ReleaseSnapshot();
    while (g_threadList) ReleaseThread(g_threadList);
    MakeCurrent(nullptr);
    VarTableClear(g_globalVars);
    // With the snapshot, the threads and the globals all released, a block still alive would be a
    // reference that nobody gives back, such as one held by slot 0.
    EXPECT_EQ(LiveBlockCount(), 0u);
}

struct FrameDamage {
    const char* name;
    const char* reason;
    size_t field;      // offset in frame record 0
    int32_t value;     // -1: write the object name "NOSUCH"; -2: an offset inside an instruction
};
// Offsets count from the start of frame record 0, whose first 128 bytes are the object name. The
// value 1 << 20 is far beyond the code of this small script.
static const FrameDamage kFrameDamage[] = {
    {"object that does not exist", "cannot be loaded", 0, -1},
    {"code offset inside an instruction", "code offset", 128, -2},
    {"code offset past the code", "code offset", 128, 1 << 20},
    {"left-click target inside an instruction", "left-click", 148, -2},
    {"exit target inside an instruction", "exit", 160, -2},
    {"finally target past the code", "finally", 164, 1 << 20},
};

TEST_F(SaveFiles, FramesMustLandOnInstructionStartsOfExistingObjects)
{
    std::string path = SaveNow();
    const std::vector<uint8_t> good = ReadBytes(path);
    // Counts up to the first offset where execution may not resume. If instructions started at 0
    // and 5, this would stop at 1.
    int32_t inside = 0;
    while (IsResumePoint(object, inside)) ++inside;
    for (const FrameDamage& d : kFrameDamage) {
        SCOPED_TRACE(d.name);
        std::vector<uint8_t> bad = good;
        uint8_t* f = &bad[kSaveHeaderBytes];
        if (d.value == -1) std::snprintf(reinterpret_cast<char*>(f), 128, "NOSUCH.VKO");
        else PutU32(f + d.field, uint32_t(d.value == -2 ? inside : d.value));
        std::string badPath = SaveData("bad.sav");
        ASSERT_TRUE(WriteBytes(badPath, bad));
        std::vector<uint8_t> bytes;
        SaveFileView v;
        std::string why;
        // CheckSave is used here instead of ParseSaveFile because a code offset can be judged only
        // against the object it names, not from the file's bytes alone.
        EXPECT_FALSE(CheckSave(badPath, bytes, v, why));
        EXPECT_NE(why.find(d.reason), std::string::npos) << why;
        EXPECT_FALSE(RequestLoad(badPath, why));
        // A refused request must leave nothing pending, or the host would go on to reset the game
        // for a load that cannot succeed.
        EXPECT_EQ(TakeLoadRequest(), "");
        EXPECT_FALSE(LoadBack(badPath));
    }
}

// Random damage anywhere but the history: the reader refuses it or everything it accepts
// loads inside the file (the sanitizers watch every read).
TEST_F(SaveFiles, RandomlyDamagedFilesNeverReadOutsideThemselves)
{
    SetVar("@s$@GLOBAL", SC_GLOBAL, StrV("text"));
    SetVar("@a#@GLOBAL", SC_GLOBAL, IntArrayV(2, 2, 2, 0));
    SetVar("@t$#@GLOBAL", SC_GLOBAL, StrArrayV({"p", "q", "r"}));
    SetVar("%f!@GLOBAL", SC_THREAD, FloatV(2.5f));
    vm_push_value(StrV("on the stack"));
    std::string path = SaveNow();
    const std::vector<uint8_t> good = ReadBytes(path);
    // The fixed seed gives the same damage in each run, so a failing round can be repeated.
    std::mt19937 rng(1234);
    std::string badPath = SaveData("bad.sav");
    int accepted = 0;
    for (int round = 0; round < 400; ++round) {
        std::vector<uint8_t> bad = good;
        int changes = 1 + int(rng() % 4);
        for (int k = 0; k < changes; ++k) {
            // About half of the changes fall before the sound state and half after the header,
            // among frames, records and data. The stretch between them is left alone, since damage
            // there would seldom touch a count or an offset.
            size_t pos = rng() % 2 ? rng() % kSoundStateOffset : kSaveHeaderBytes + rng() % (bad.size() - kSaveHeaderBytes);
            bad[pos] = uint8_t(rng());
        }
        // About one file in eight is also cut, to a length from 0 to one byte less than it had.
        if (rng() % 8 == 0) bad.resize(rng() % bad.size());
        SaveFileView v;
        std::string why;
        if (!ParseSaveFile(bad.data(), bad.size(), v, why)) continue;
        ASSERT_TRUE(WriteBytes(badPath, bad));
        // A file that parses may still be refused here, for example for a frame inside an
        // instruction, so a false result is no failure.
        if (LoadBack(badPath)) ++accepted;
        ResetForStart();
    }
    EXPECT_GT(accepted, 0);   // some damage leaves a loadable file (a changed int, say)
}

// ---- failed and interrupted writes ---------------------------------------------------------------

TEST_F(SaveFiles, AWriteThatFailsHalfWayLeavesTheOldSave)
{
    SetVar("@n@GLOBAL", SC_GLOBAL, IntV(1));
    std::string path = SaveNow();
    const std::vector<uint8_t> old = ReadBytes(path);

    GetVar("@n@GLOBAL", SC_GLOBAL)->payload = 2;
    ASSERT_TRUE(TakeSnapshot(false));
    // The fault strikes after half the length of the old save, when part of the new one has been
    // written.
    plat_set_write_fault(static_cast<long long>(old.size() / 2));
    EXPECT_FALSE(WriteSave(path, "test"));
    plat_set_write_fault(-1);

    // Comparing all bytes shows that the old file was not touched, not merely that it still loads.
    EXPECT_EQ(ReadBytes(path), old);
    ASSERT_TRUE(LoadBack(path));
    EXPECT_EQ(GetVar("@n@GLOBAL", SC_GLOBAL)->payload, 1u);
    // no temporary file is left beside it
    int files = 0;
    if (DIR* d = opendir((dir + "/savedata").c_str())) {
        while (dirent* e = readdir(d)) if (e->d_name[0] != '.') ++files;
        closedir(d);
    }
    EXPECT_EQ(files, 1);
}

// A child process saves the same slot again and again, each time with a different counter,
// its writes slowed down, and is killed at a random moment: the file is always one complete
// save.
TEST_F(SaveFiles, KillingTheWriterAtAnyMomentLeavesACompleteSave)
{
    SetVar("@n@GLOBAL", SC_GLOBAL, IntV(0));
    SetVar("@big#@GLOBAL", SC_GLOBAL, IntArrayV(1, 1, 200000, 0));   // 800 KB: writes take a while
    std::string path = SaveNow();
    std::mt19937 rng(99);
    std::set<uint32_t> seen;
    for (int round = 0; round < 12; ++round) {
        // Flushed before the fork, so that the child does not inherit buffered output that could
        // then appear twice.
        std::fflush(nullptr);
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // 800000 bytes in pieces of 65536 make 13 pieces, and 13 pauses of 2000 microseconds
            // give the 26 ms.
            plat_set_write_pace(64 * 1024, 2000);   // a write takes about 26 ms: most kills land in one
            for (uint32_t n = 1;; ++n) {
                // The round is part of the counter, so saves of different rounds can be told
                // apart: the third save of round 2 holds 2003.
                GetVar("@n@GLOBAL", SC_GLOBAL)->payload = n + 1000u * uint32_t(round);
                TakeSnapshot(false);
                WriteSave(path, "child");
            }
        }
        // The wait lies between 40 and 120 ms, long enough for at least one paced write to finish
        // as a rule.
        usleep(useconds_t(40000 + rng() % 80000));
        kill(pid, SIGKILL);
        int status = 0;
        // Waiting for the child's end ensures that nothing writes to the file while it is read
        // below.
        waitpid(pid, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status));
        std::vector<uint8_t> bytes = ReadBytes(path);
        SaveFileView v;
        std::string why;
        ASSERT_TRUE(ParseSaveFile(bytes.data(), bytes.size(), v, why)) << "round " << round << ": " << why;
        ASSERT_TRUE(LoadBack(path)) << "round " << round;
        seen.insert(GetVar("@n@GLOBAL", SC_GLOBAL)->payload);
        // The next child inherits this process's memory, so both variables and the code position
        // are set up anew before the next fork.
        mainThread = ResetForStart();
        SetVar("@n@GLOBAL", SC_GLOBAL, IntV(0));
        SetVar("@big#@GLOBAL", SC_GLOBAL, IntArrayV(1, 1, 200000, 0));
        StartAtEntry(object);
    }
    EXPECT_GT(seen.size(), 1u);   // the child did get saves through between the kills
}
