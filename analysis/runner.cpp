#include "analysis/runner.h"

#include <mutex>
#include <thread>

#include "match/ask_bot.h"

namespace analysis {

namespace fs = std::filesystem;

namespace {

judged_position ask_seeker(const question &q, const run_settings &s) {
    match::bot_request r = seeker_request(s.seeker, q, s.depth, s.seed);
    std::error_code ec;
    r.base = fs::current_path(ec);
    r.dir = "seeker";
    r.niceness = s.niceness;
    r.stop = s.stop;
    const match::scratch_answer a = match::ask_bot_in_scratch(r, s.scratch, "analysis", "occ.log");
    if (!a.made) {
        judged_position j;
        j.why = "no scratch folder for seeker below " +
                (s.scratch.empty() ? std::string("the temporary folder") : s.scratch.string());
        return j;
    }
    return judge_position(q, a.reply, a.kept);
}

}  // namespace

std::string seeker_beside_self() {
    std::error_code ec;
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return "seeker";
    for (const fs::path &dir : {self.parent_path(), self.parent_path().parent_path()})
        if (fs::is_regular_file(dir / "seeker", ec)) return (dir / "seeker").string();
    return "seeker";
}

run_result analyse_record(std::string_view record_text, const run_settings &s) {
    run_result out;
    std::vector<question> qs;
    if (!questions_of(record_text, &qs, &out.error)) return out;
    out.judged.resize(qs.size());

    std::mutex mu;
    size_t next = 0;
    int done = 0;
    const auto work = [&] {
        for (;;) {
            size_t i;
            {
                std::lock_guard<std::mutex> g(mu);
                if (next == qs.size()) return;
                i = next++;
            }
            judged_position j = ask_seeker(qs[i], s);
            std::lock_guard<std::mutex> g(mu);
            out.judged[i] = std::move(j);
            if (s.judged) s.judged(i, out.judged[i]);
            ++done;
            if (s.progress) s.progress(done, static_cast<int>(qs.size()));
        }
    };
    const size_t jobs = std::max<size_t>(1, std::min<size_t>(s.jobs, qs.size()));
    std::vector<std::thread> workers;
    for (size_t k = 1; k < jobs; ++k) workers.emplace_back(work);
    work();
    for (std::thread &t : workers) t.join();

    for (size_t i = 0; i < qs.size(); ++i)
        if (!out.judged[i].answered) {
            out.error = "seeker did not answer position " + qs[i].label + ": " + out.judged[i].why;
            return out;
        }
    out.analysis = describe(record_text, out.judged, s.depth, s.seed);
    out.ok = true;
    return out;
}

}  // namespace analysis
