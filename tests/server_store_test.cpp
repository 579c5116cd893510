// playserver's games folder at its edges, through a real server on a free loopback port: game
// folders that are corrupt or hold links where our files should be, a disk that is full or
// read-only, and what a killed server or a failed creation leaves behind.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "core/types.h"
#include "driver/setup.h"
#include "tests/server_player.h"
#include "tests/server_process.h"
#include "tests/support/run.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing_support::read_file;
using testing_support::roller_path;
using testing_support::server_process;
using testing_support::temp_dir;
using testing_support::write_file;
using namespace testing_support::player;

const std::string GOOD = "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa";
const std::string BAD = "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb";

std::vector<std::string> roller_bots(const temp_dir &dir) {
    write_file(dir / "bots.txt", "roller 2 roller " + roller_path() + " -b -r {seed}\n");
    return {"--bots", (dir / "bots.txt").string()};
}

// A game with both setups made and the person (white) to play the first turn.
json game_settings(const std::string &id, const std::string &human = "white") {
    return {{"id", id},      {"bot", "roller"}, {"bot_name", "roller"}, {"human", human},
            {"seed", 12345}, {"created", 1.0},  {"due", "2w"},          {"units", json::array()}};
}

std::string game_record() {
    return std::string("1w ") + default_setup(WHITE) + "\n1b " + default_setup(BLACK) + "\n2w\n";
}

void write_game(const fs::path &folder, const json &settings, const std::string &record) {
    fs::create_directories(folder / "bot");
    write_file(folder / "settings.json", settings.dump(1) + "\n");
    write_file(folder / "record.txt", record);
}

// Every file below a folder with its text, links by their target: what a test compares to see
// that nothing outside the games folder was written.
std::map<std::string, std::string> snapshot(const fs::path &root) {
    std::map<std::string, std::string> out;
    for (const auto &e : fs::recursive_directory_iterator(root)) {
        const std::string name = fs::relative(e.path(), root).string();
        if (e.is_symlink())
            out[name] = "-> " + fs::read_symlink(e.path()).string();
        else if (e.is_regular_file())
            out[name] = read_file(e.path());
        else
            out[name] = "(folder)";
    }
    return out;
}

const json *listed(const json &list, const std::string &id) {
    if (!list.is_array()) return nullptr;
    for (const auto &g : list)
        if (g.value("id", "") == id) return &g;
    return nullptr;
}

// How start is to take the corrupt game: not read at all (listed as unreadable, deletable),
// read but stopped with a reason, or read and going on.
enum class taken { unreadable, stopped, going_on };

TEST(ServerStore, StartListsACorruptGameAndKeepsTheOthers) {
    // The bad game beside a good one: the person is black in it, so that a bot that can be
    // asked at start is asked at once, and would write wherever its files lead.
    const auto bad = [](const std::function<void(json &, std::string &)> &edit) {
        return [edit](const fs::path &folder, const fs::path &) {
            json s = game_settings(BAD, "black");
            std::string r = game_record();
            edit(s, r);
            write_game(folder, s, r);
        };
    };
    const auto settings_text = [](const std::string &text) {
        return [text](const fs::path &folder, const fs::path &) {
            write_game(folder, game_settings(BAD, "black"), game_record());
            write_file(folder / "settings.json", text);
        };
    };
    // One of the game's files (or its bot folder) replaced by what make() puts there.
    const auto replaced = [](const char *name,
                             const std::function<void(const fs::path &, const fs::path &)> &make) {
        return [name, make](const fs::path &folder, const fs::path &outside) {
            write_game(folder, game_settings(BAD, "black"), game_record());
            fs::remove_all(folder / name);
            make(folder / name, outside);
        };
    };
    const auto fifo = [](const fs::path &p, const fs::path &) { mkfifo(p.c_str(), 0644); };
    const auto folder_at = [](const fs::path &p, const fs::path &) { fs::create_directory(p); };
    const auto to_zero = [](const fs::path &p, const fs::path &) {
        fs::create_symlink("/dev/zero", p);
    };
    // A link to a file outside that holds what the game's own file would.
    const auto out_link = [](const fs::path &p, const fs::path &outside) {
        const fs::path target = outside / p.filename();
        if (p.filename() == "bot")
            fs::create_directories(target);
        else if (p.filename().string().rfind("settings", 0) == 0)
            write_file(target, game_settings(BAD, "black").dump(1) + "\n");
        else
            write_file(target, game_record());
        fs::create_symlink(target, p);
    };
    struct corrupt_case {
        const char *name;
        std::function<void(const fs::path &folder, const fs::path &outside)> make;
        taken expected;
    };
    const corrupt_case cases[] = {
        {"empty settings", settings_text(""), taken::unreadable},
        {"empty record",
         replaced("record.txt", [](const fs::path &p, const fs::path &) { write_file(p, ""); }),
         taken::unreadable},
        {"a folder for settings", replaced("settings.json", folder_at), taken::unreadable},
        {"a folder for the record", replaced("record.txt", folder_at), taken::unreadable},
        {"a FIFO for settings", replaced("settings.json", fifo), taken::unreadable},
        {"a FIFO for the record", replaced("record.txt", fifo), taken::unreadable},
        {"settings a link to /dev/zero", replaced("settings.json", to_zero), taken::unreadable},
        {"the record a link to /dev/zero", replaced("record.txt", to_zero), taken::unreadable},
        {"settings a link out", replaced("settings.json", out_link), taken::unreadable},
        {"the record a link out", replaced("record.txt", out_link), taken::unreadable},
        {"the scratch settings a link out", replaced("settings.json.part", out_link),
         taken::going_on},
        {"the scratch record a link out", replaced("record.txt.part", out_link), taken::going_on},
        {"the scratch record a FIFO", replaced("record.txt.part", fifo), taken::going_on},
        {"the bot folder a link out", replaced("bot", out_link), taken::stopped},
        {"the game folder a link out",
         [](const fs::path &folder, const fs::path &outside) {
             write_game(outside / BAD, game_settings(BAD, "black"), game_record());
             fs::create_directory_symlink(outside / BAD, folder);
         },
         taken::unreadable},
        {"truncated settings", settings_text("{\"id\": \"" + BAD + "\", \"bot\": \"rol"),
         taken::unreadable},
        {"settings not an object", settings_text("[1, 2, 3]\n"), taken::unreadable},
        {"a winner 7", bad([](json &s, std::string &) {
             s["end"] = {{"winner", 7}, {"reason", "resigned"}, {"detail", ""}};
         }),
         taken::unreadable},
        {"a winner 100000000", bad([](json &s, std::string &) {
             s["end"] = {{"winner", 100000000}, {"reason", "resigned"}, {"detail", ""}};
         }),
         taken::unreadable},
        {"a winner as text", bad([](json &s, std::string &) {
             s["end"] = {{"winner", "white"}, {"reason", "resigned"}, {"detail", ""}};
         }),
         taken::unreadable},
        {"an end of no known reason", bad([](json &s, std::string &) {
             s["end"] = {{"winner", 0}, {"reason", "boredom"}, {"detail", ""}};
         }),
         taken::unreadable},
        {"a person of no side", bad([](json &s, std::string &) { s["human"] = "purple"; }),
         taken::unreadable},
        {"a negative seed", bad([](json &s, std::string &) { s["seed"] = -5; }), taken::unreadable},
        {"a seed too large", bad([](json &s, std::string &) { s["seed"] = 1e20; }),
         taken::unreadable},
        {"a seed as text", bad([](json &s, std::string &) { s["seed"] = "5"; }), taken::unreadable},
        {"the time made as text", bad([](json &s, std::string &) { s["created"] = "today"; }),
         taken::unreadable},
        {"units not a list", bad([](json &s, std::string &) { s["units"] = "Ra2n"; }),
         taken::unreadable},
        {"the settings of another game", bad([](json &s, std::string &) { s["id"] = GOOD; }),
         taken::unreadable},
        {"a record with an illegal line",
         bad([](json &, std::string &r) { r = "1w Ra1 Ra1\n1b\n"; }), taken::unreadable},
        // A unit saved for the turn in the making that no longer plays is dropped; the game
        // goes on.
        {"a unit that no longer plays", bad([](json &s, std::string &) {
             s["human"] = "white";
             s["units"] = {"Ra2s"};
         }),
         taken::going_on},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        temp_dir dir;
        const fs::path games = dir / "games", outside = dir / "outside";
        fs::create_directories(outside);
        write_game(games / GOOD, game_settings(GOOD), game_record());
        c.make(games / BAD, outside);
        const auto outside_before = snapshot(outside);

        server_process server(games, roller_bots(dir));
        if (server.port() == 0) {  // blocked or crashed at start
            ADD_FAILURE() << "no server: " << server.first_line();
            server.stop(SIGKILL);
            continue;
        }
        api a(server.port());
        const reply list = a.get("/api/games");
        ASSERT_EQ(list.status, 200);
        const json &games_list = list.body["games"];
        ASSERT_TRUE(list.body["unreadable"].is_array()) << list.body.dump();
        const json *unreadable = listed(list.body["unreadable"], BAD);
        const json *read = listed(games_list, BAD);
        switch (c.expected) {
            case taken::unreadable:
                EXPECT_EQ(read, nullptr);
                ASSERT_NE(unreadable, nullptr) << list.body.dump();
                EXPECT_FALSE(unreadable->value("why", "").empty());
                break;
            case taken::stopped:
                EXPECT_EQ(unreadable, nullptr);
                ASSERT_NE(read, nullptr) << list.body.dump();
                EXPECT_FALSE(read->value("stopped", "").empty()) << read->dump();
                break;
            case taken::going_on:
                EXPECT_EQ(unreadable, nullptr);
                ASSERT_NE(read, nullptr) << list.body.dump();
                EXPECT_FALSE(read->contains("stopped")) << read->dump();
                EXPECT_FALSE(wait_for_person(a, BAD, 30).is_null()) << gave_up;
                break;
        }
        // The good game is there and can be played.
        ASSERT_NE(listed(games_list, GOOD), nullptr) << list.body.dump();
        const json g = wait_for_person(a, GOOD, 30);
        ASSERT_FALSE(g.is_null()) << gave_up;
        EXPECT_FALSE(play_turn(a, GOOD, g).is_null()) << gave_up;
        EXPECT_FALSE(wait_for_person(a, GOOD, 30).is_null()) << gave_up;

        // A game that cannot be read is taken away whole, its links with it and not what
        // they lead to.
        if (c.expected == taken::unreadable) {
            EXPECT_EQ(a.del(game_path(BAD)).status, 200);
            EXPECT_FALSE(fs::exists(fs::symlink_status(games / BAD)));
            EXPECT_EQ(listed(a.get("/api/games").body["unreadable"], BAD), nullptr);
        }
        EXPECT_EQ(server.stop(SIGTERM), 0);
        EXPECT_EQ(snapshot(outside), outside_before);
    }
}

// A link planted in a running game's folder, where a file of ours is or is to be made, is
// never followed: the action is saved in a file of the game's own and what the link leads to
// is left as it was.
TEST(ServerStore, ALinkInAGameFolderIsNeverFollowed) {
    for (const char *name :
         {"settings.json.part", "record.txt.part", "settings.json", "record.txt"}) {
        SCOPED_TRACE(name);
        temp_dir dir;
        const fs::path games = dir / "games";
        server_process server(games, roller_bots(dir));
        ASSERT_GT(server.port(), 0) << server.first_line();
        api a(server.port());
        const reply c = a.post("/api/games", json{{"bot", "roller"}, {"colour", "white"}});
        ASSERT_EQ(c.status, 201);
        const std::string id = c.body["id"];
        write_file(dir / "precious", "not the game's\n");
        fs::remove(games / id / name);
        fs::create_symlink(dir / "precious", games / id / name);

        const reply s = a.post(game_path(id) + "/setup", json{{"setup", c.body["default_setup"]}});
        EXPECT_EQ(s.status, 200) << s.body.dump();
        const json g = wait_for_person(a, id, 30);
        ASSERT_FALSE(g.is_null()) << gave_up;
        EXPECT_EQ(read_file(dir / "precious"), "not the game's\n");
        ASSERT_EQ(server.stop(SIGTERM), 0);

        // What was saved is what the person saw.
        EXPECT_EQ(read_file(dir / "precious"), "not the game's\n");
        server_process again(games, roller_bots(dir));
        ASSERT_GT(again.port(), 0) << again.first_line();
        api b(again.port());
        const reply back = b.get(game_path(id));
        ASSERT_EQ(back.status, 200);
        EXPECT_EQ(back.body["record"], g["record"]);
    }
}

// A game's bot folder replaced by a link while the game runs: the bot is not asked there, the
// game waits and says why (never the bot's loss), and once the folder is a folder of ours again
// the bot is asked and the game goes on.
TEST(ServerStore, ALinkForTheBotFolderKeepsTheGameWaiting) {
    temp_dir dir;
    const fs::path games = dir / "games", outside = dir / "outside";
    fs::create_directories(outside);
    server_process server(games, roller_bots(dir));
    ASSERT_GT(server.port(), 0) << server.first_line();
    api a(server.port());
    const reply c = a.post("/api/games", json{{"bot", "roller"}, {"colour", "white"}});
    ASSERT_EQ(c.status, 201);
    const std::string id = c.body["id"];
    fs::remove_all(games / id / "bot");
    fs::create_directory_symlink(outside, games / id / "bot");

    const reply s = a.post(game_path(id) + "/setup", json{{"setup", c.body["default_setup"]}});
    ASSERT_EQ(s.status, 200) << s.body.dump();
    json g;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < until) {
        g = a.get(game_path(id)).body;
        if (g.contains("waiting") || g["phase"] != "setup") break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_NE(g.value("waiting", "").find("link"), std::string::npos) << g.dump();
    EXPECT_EQ(g["phase"], "setup");
    EXPECT_FALSE(g.contains("end")) << g.dump();
    EXPECT_TRUE(fs::is_empty(outside));

    fs::remove(games / id / "bot");
    const json after = wait_for_person(a, id, 30);
    ASSERT_FALSE(after.is_null()) << gave_up;
    EXPECT_EQ(after["phase"], "play");
    EXPECT_FALSE(after.contains("waiting")) << after.dump();
    EXPECT_TRUE(fs::is_empty(outside));
}

// A tmpfs mounted on a folder for one test, unmounted after it.
class small_disk {
public:
    explicit small_disk(const fs::path &at) : at_(at) {
        fs::create_directories(at);
        ok_ = ::mount("tmpfs", at.c_str(), "tmpfs", 0, "size=1m") == 0;
        why_ = ok_ ? "" : std::string("cannot mount a tmpfs: ") + strerror(errno);
    }
    ~small_disk() {
        if (ok_ && ::umount(at_.c_str()) != 0) ::umount2(at_.c_str(), MNT_DETACH);
    }
    small_disk(const small_disk &) = delete;
    small_disk &operator=(const small_disk &) = delete;
    bool ok() const { return ok_; }
    const std::string &why() const { return why_; }
    bool read_only(bool on) {
        return ::mount(nullptr, at_.c_str(), nullptr, MS_REMOUNT | (on ? MS_RDONLY : 0),
                       "size=1m") == 0;
    }
    // Fills the disk to its last byte with a file of its own, or empties it again.
    void fill(bool on) {
        const fs::path filler = at_ / "filler";
        if (!on) {
            fs::remove(filler);
            return;
        }
        FILE *f = fopen(filler.c_str(), "w");
        ASSERT_NE(f, nullptr);
        const std::string block(4096, 'x');
        while (fwrite(block.data(), 1, block.size(), f) == block.size() && fflush(f) == 0) {
        }
        fclose(f);
        for (int i = 0; i < 64; ++i) {  // the small files that might still fit
            FILE *g = fopen((at_ / ("filler" + std::to_string(i))).c_str(), "w");
            if (!g) break;
            const bool full = fputs("x", g) < 0 || fflush(g) != 0;
            fclose(g);
            fs::remove(at_ / ("filler" + std::to_string(i)));
            if (full) break;
        }
    }

private:
    fs::path at_;
    bool ok_ = false;
    std::string why_;
};

std::vector<std::string> game_folders(const fs::path &games) {
    std::vector<std::string> out;
    for (const auto &e : fs::directory_iterator(games)) {
        const std::string name = e.path().filename().string();
        if (name.size() == 32) out.push_back(name);
    }
    return out;
}

// An action that cannot be saved changes nothing: answered 500, the game in memory as on the
// disk, its version the same and no bot started; once there is room it can be done again. A
// game that cannot be saved is not made either, and leaves nothing behind.
TEST(ServerStore, AnActionThatCannotBeSavedChangesNothing) {
    struct fault_case {
        const char *name;
        std::function<bool(small_disk &, bool)> fault;  // on or off; false when it cannot be
    };
    const fault_case cases[] = {
        {"a full disk",
         [](small_disk &d, bool on) {
             d.fill(on);
             return true;
         }},
        {"a read-only disk", [](small_disk &d, bool on) { return d.read_only(on); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        temp_dir dir;
        const fs::path games = dir / "games";
        const auto bots = roller_bots(dir);
        small_disk disk(games);
        if (!disk.ok()) GTEST_SKIP() << disk.why();
        {
            server_process server(games, bots);
            ASSERT_GT(server.port(), 0) << server.first_line();
            api a(server.port());
            const reply made = a.post("/api/games", json{{"bot", "roller"}, {"colour", "white"}});
            ASSERT_EQ(made.status, 201);
            const std::string id = made.body["id"];
            const std::string record_before = read_file(games / id / "record.txt");
            ASSERT_TRUE(c.fault(disk, true));

            for (int attempt = 0; attempt < 3; ++attempt) {
                const reply s =
                    a.post(game_path(id) + "/setup", json{{"setup", made.body["default_setup"]}});
                EXPECT_EQ(s.status, 500) << s.body.dump();
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            const reply g = a.get(game_path(id));
            EXPECT_EQ(g.body["version"], made.body["version"]);
            EXPECT_EQ(g.body["phase"], "setup");
            EXPECT_EQ(g.body["thinking"], false);
            EXPECT_EQ(g.body["record"], made.body["record"]);
            EXPECT_EQ(read_file(games / id / "record.txt"), record_before);

            const auto folders = game_folders(games);
            const reply refused = a.post("/api/games", json{{"bot", "roller"}});
            EXPECT_EQ(refused.status, 500) << refused.body.dump();
            EXPECT_EQ(game_folders(games), folders);
            EXPECT_EQ(a.get("/api/games").body["games"].size(), 1u);

            // With room again, the same setup is taken and the bot answers it.
            ASSERT_TRUE(c.fault(disk, false));
            const reply s =
                a.post(game_path(id) + "/setup", json{{"setup", made.body["default_setup"]}});
            EXPECT_EQ(s.status, 200) << s.body.dump();
            const json after = wait_for_person(a, id, 30);
            ASSERT_FALSE(after.is_null()) << gave_up;
            EXPECT_EQ(after["phase"], "play");
            EXPECT_EQ(server.stop(SIGTERM), 0);
        }
        // Nothing of the failed creation is left for a later start to warn about.
        server_process again(games, bots);
        ASSERT_GT(again.port(), 0) << again.first_line();
        api b(again.port());
        const reply list = b.get("/api/games");
        EXPECT_EQ(list.body["games"].size(), 1u);
        EXPECT_EQ(list.body["unreadable"], json::array()) << list.body.dump();
    }
}

// A games folder that cannot be written is refused at start, with the reason.
TEST(ServerStore, AGamesFolderThatCannotBeWrittenIsRefusedAtStart) {
    temp_dir dir;
    const fs::path games = dir / "games";
    small_disk disk(games);
    if (!disk.ok()) GTEST_SKIP() << disk.why();
    write_game(games / GOOD, game_settings(GOOD), game_record());
    ASSERT_TRUE(disk.read_only(true));
    server_process server(games, roller_bots(dir));
    EXPECT_EQ(server.port(), 0) << server.first_line();
    EXPECT_EQ(server.stop(SIGKILL), 1);
}

// Scratch work (a hint's seeker) lives in the games folder and is cleared at start: a server
// killed during a hint leaves nothing in the system's temporary folder, and what it left in the
// games folder is gone once it runs again.
TEST(ServerStore, AServerKilledDuringAHintLeavesNoScratchBehind) {
    temp_dir dir;
    const fs::path games = dir / "games", tmp = dir / "tmp";
    fs::create_directories(tmp);
    write_file(dir / "slow_seeker.sh", "#!/bin/sh\nsleep 30\n");
    fs::permissions(dir / "slow_seeker.sh", fs::perms::owner_all);
    write_game(games / GOOD, game_settings(GOOD), game_record());
    const char *old_tmp = getenv("TMPDIR");
    const std::string kept = old_tmp ? old_tmp : "";
    setenv("TMPDIR", tmp.c_str(), 1);
    {
        auto options = roller_bots(dir);
        options.insert(options.end(), {"--hint-seeker", (dir / "slow_seeker.sh").string()});
        server_process server(games, options);
        if (old_tmp)
            setenv("TMPDIR", kept.c_str(), 1);
        else
            unsetenv("TMPDIR");
        ASSERT_GT(server.port(), 0) << server.first_line();
        std::thread hint([port = server.port()] {
            api a(port);
            a.post(game_path(GOOD) + "/hint", json::object());
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(700));
        EXPECT_EQ(server.stop(SIGKILL), 128 + SIGKILL);
        hint.join();
    }
    EXPECT_TRUE(fs::is_empty(tmp));
    server_process again(games, roller_bots(dir));
    ASSERT_GT(again.port(), 0) << again.first_line();
    for (const auto &e : fs::recursive_directory_iterator(games)) {
        const std::string name = fs::relative(e.path(), games).string();
        EXPECT_TRUE(name.rfind(GOOD, 0) == 0 || e.is_directory()) << name << " left over";
    }
}

// A stored game whose turn in the making holds a unit that no longer plays (tests/data/play, the
// same file the site's rules read): the game is kept, the unit dropped with those after it, and
// the view says so, until the game next changes.
TEST(ServerStore, AStaleUnitIsDroppedAndTheViewSaysSo) {
    const json stored =
        json::parse(read_file(fs::path(BOTS_SOURCE_DIR) / "tests/data/play/stale_unit.json"));
    const std::string id = stored["id"];
    std::string record;
    for (const auto &line : stored["record"]) record += line.get<std::string>() + "\n";
    json settings = stored;
    settings.erase("record");
    settings.erase("version");
    temp_dir dir;
    write_game(dir / "games" / id, settings, record + stored["due"].get<std::string>() + "\n");
    server_process server(dir / "games", roller_bots(dir));
    ASSERT_NE(server.port(), 0) << server.first_line();
    api a(server.port());
    const reply r = a.get(game_path(id));
    ASSERT_EQ(r.status, 200) << r.body.dump();
    EXPECT_EQ(r.body["turn"]["units"], json({"Ee2n"})) << r.body.dump();
    EXPECT_NE(r.body.value("dropped", "").find("\"Ha2s\""), std::string::npos) << r.body.dump();
    EXPECT_EQ(a.post(game_path(id) + "/undo", json::object()).status, 200);
    EXPECT_FALSE(a.get(game_path(id)).body.contains("dropped"));
    EXPECT_EQ(server.stop(SIGTERM), 0);
}

}  // namespace
