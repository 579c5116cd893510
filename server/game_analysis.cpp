#include "server/game_analysis.h"

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <utility>

#include "analysis/runner.h"

namespace server {

using nlohmann::json;

namespace {

// Analyses run as far below the server's priority as the games' bots do.
constexpr int ANALYSIS_NICENESS = 10;

// The record as the replay page is made from it.
std::string replay_text(const play::play_game &game) {
    std::string text;
    for (const auto &line : game.record()) text += line + "\n";
    return text;
}

}  // namespace

struct game_analysis::job {
    std::string id, record;
    int depth = analysis::DEFAULT_DEPTH;
    unsigned seed = 1;
    std::atomic<bool> stop{false};
    std::thread thread;

    std::mutex lock;  // guards what follows
    std::vector<analysis::judged_position> judged;
    std::vector<bool> have;
    int done = 0;
    std::string state = "running", error;
    json result;  // the whole analysis, once done
};

game_analysis::game_analysis(game_store &store, analysis_settings s)
    : store_(store), settings_(std::move(s)) {}

game_analysis::~game_analysis() { stop(); }

json game_analysis::state_of(job &j) {
    std::lock_guard<std::mutex> g(j.lock);
    json out = {{"state", j.state}, {"done", j.done}, {"total", j.judged.size()},
                {"depth", j.depth}, {"seed", j.seed}, {"analysis", nullptr},
                {"error", j.error}};
    if (j.state == "done") {
        out["analysis"] = j.result;
    } else {
        // The positions answered from the start on: those past the first unanswered one are
        // shown as not known yet.
        std::vector<analysis::judged_position> known;
        for (size_t i = 0; i < j.judged.size() && j.have[i]; ++i) known.push_back(j.judged[i]);
        try {
            out["analysis"] = analysis::describe(j.record, known, j.depth, j.seed);
        } catch (const std::invalid_argument &) {
        }
    }
    return out;
}

game_analysis::answer game_analysis::start(const std::shared_ptr<game_slot> &slot, int depth) {
    auto j = std::make_shared<job>();
    j->depth = depth;
    {
        std::lock_guard<std::mutex> g(slot->lock);
        if (slot->deleted) return {404, json{{"error", "no such game"}}};
        if (slot->game.phase() != play::game_phase::over)
            return {409, json{{"error", "the game is not over: it is analysed once it ends"}}};
        j->id = slot->game.id();
        j->record = replay_text(slot->game);
    }
    std::vector<analysis::question> qs;
    std::string why;
    if (!analysis::questions_of(j->record, &qs, &why))
        return {409, json{{"error", "no game to analyse: " + why}}};
    j->judged.resize(qs.size());
    j->have.assign(qs.size(), false);

    std::lock_guard<std::mutex> g(lock_);
    if (stopping_) return {503, json{{"error", "the server is stopping"}}};
    int running = 0;
    for (const auto &[id, other] : jobs_) {
        std::lock_guard<std::mutex> o(other->lock);
        if (other->state != "running") continue;
        if (id == j->id)
            return {409, json{{"error", "this game's analysis is under way: wait for it"}}};
        ++running;
    }
    if (running >= settings_.most_at_once)
        return {503, json{{"error", std::to_string(running) +
                                        " analyses are under way: try again when one is done"}}};
    if (const auto old = jobs_.find(j->id); old != jobs_.end()) {
        if (old->second->thread.joinable()) old->second->thread.join();  // it has ended
        jobs_.erase(old);
    }
    jobs_[j->id] = j;
    j->thread = std::thread([this, j, slot] { run(j, slot); });
    return {202, state_of(*j)};
}

void game_analysis::run(std::shared_ptr<job> j, std::shared_ptr<game_slot> slot) {
    analysis::run_settings s;
    s.seeker = settings_.seeker;
    s.depth = j->depth;
    s.seed = j->seed;
    s.jobs = settings_.jobs;
    s.scratch = settings_.scratch;
    s.niceness = ANALYSIS_NICENESS;
    s.stop = &j->stop;
    s.judged = [&j](size_t i, const analysis::judged_position &p) {
        std::lock_guard<std::mutex> g(j->lock);
        j->judged[i] = p;
        j->have[i] = true;
    };
    s.progress = [&j](int done, int) {
        std::lock_guard<std::mutex> g(j->lock);
        j->done = done;
    };
    const analysis::run_result r = analysis::analyse_record(j->record, s);

    std::string error;
    if (j->stop) {
        error = "stopped";
    } else if (!r.ok) {
        error = r.error;
    } else {
        // Written while the game cannot be taken away: a game removed meanwhile keeps nothing.
        std::lock_guard<std::mutex> g(slot->lock);
        if (slot->deleted) {
            error = "the game was taken away";
        } else if (!store_.write_game_file(j->id, ANALYSIS_FILE, r.analysis.dump(1) + "\n")) {
            error = std::string("the analysis cannot be written to disk: ") + strerror(errno);
            fprintf(stderr, "playserver: game %s: %s\n", j->id.c_str(), error.c_str());
        }
    }
    std::lock_guard<std::mutex> g(j->lock);
    if (error.empty()) {
        j->result = r.analysis;
        j->state = "done";
    } else {
        j->error = error;
        j->state = "failed";
    }
}

game_analysis::answer game_analysis::state(const std::shared_ptr<game_slot> &slot) {
    std::string id;
    {
        std::lock_guard<std::mutex> g(slot->lock);
        id = slot->game.id();
    }
    {
        std::lock_guard<std::mutex> g(lock_);
        if (const auto it = jobs_.find(id); it != jobs_.end()) return {200, state_of(*it->second)};
    }
    json out = {{"state", "none"}, {"done", 0},           {"total", 0}, {"depth", nullptr},
                {"seed", nullptr}, {"analysis", nullptr}, {"error", ""}};
    std::string text, why;
    if (!store_.read_game_file(id, ANALYSIS_FILE, &text, &why)) return {200, out};
    const json kept = json::parse(text, nullptr, false);
    if (!kept.is_object() || !kept.contains("positions")) {
        out["error"] = "the analysis kept is not one";
        return {200, out};
    }
    out["state"] = "done";
    out["done"] = out["total"] = kept["positions"].size();
    out["depth"] = kept.value("depth", json());
    out["seed"] = kept.value("seed", json());
    out["analysis"] = kept;
    return {200, out};
}

void game_analysis::forget(const std::string &id) {
    std::shared_ptr<job> j;
    {
        std::lock_guard<std::mutex> g(lock_);
        const auto it = jobs_.find(id);
        if (it == jobs_.end()) return;
        j = it->second;
        jobs_.erase(it);
    }
    j->stop = true;
    if (j->thread.joinable()) j->thread.join();
}

void game_analysis::stop() {
    std::map<std::string, std::shared_ptr<job>> all;
    {
        std::lock_guard<std::mutex> g(lock_);
        stopping_ = true;
        all.swap(jobs_);
    }
    for (auto &[id, j] : all) j->stop = true;
    for (auto &[id, j] : all)
        if (j->thread.joinable()) j->thread.join();
}

}  // namespace server
