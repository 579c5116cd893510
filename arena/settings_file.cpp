#include "arena/settings_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>

#include "viewer/whole_file.h"

namespace arena {

namespace fs = std::filesystem;

const char SETTINGS_FILE[] = "tournament.txt";

bool write_settings(const fs::path &dir, const options &o, const fs::path &base,
                    std::string *error) {
    std::ostringstream f;
    f << "# arena tournament settings, read back by --resume\n";
    for (const bot_entry &b : o.bots) {
        f << "bot=" << b.name << "=" << b.command << "\n";
        // Of the bot just named, when a bots file gave them.
        if (!b.folder.empty()) f << "bot_folder=" << b.folder << "\n";
        if (b.tcmove > 0) f << "bot_tcmove=" << b.tcmove << "\n";
    }
    f << "format=" << format_name(o.format) << "\n";
    if (!o.setups.empty())
        f << "setups=" << o.setups << "\n"
          << "setups_order=" << setups_order_name(o.setups_sequence) << "\n";
    f << "games=" << o.games << "\n"
      << "jobs=" << o.jobs << "\n"
      << "keep=" << keep_name(o.keep) << "\n"
      << "tcmove=" << o.tcmove << "\n"
      << "margin=" << o.margin << "\n"
      << "max_turns=" << o.max_turns << "\n"
      << "seed=" << o.seed << "\n"
      << "base=" << base.string() << "\n";
    if (o.sprt)
        f << "sprt=" << o.elo0 << " " << o.elo1 << "\n"
          << "sprt_model=" << sprt_model_name(o.model) << "\n"
          << "sprt_alpha=" << o.alpha << "\n"
          << "sprt_beta=" << o.beta << "\n";
    return viewer::put_file_whole(dir / SETTINGS_FILE, f.str(), error);
}

bool read_settings(const fs::path &dir, options *o, fs::path *base, std::string *error) {
    std::ifstream f(dir / SETTINGS_FILE);
    if (!f) {
        *error =
            "no tournament to resume in " + dir.string() + " (" + SETTINGS_FILE + " is missing)";
        return false;
    }
    options s;
    std::string line;
    bool ok = true;
    std::set<std::string> keys;
    while (std::getline(f, line)) {
        if (line.empty() || line[0] == '#') continue;
        const size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        const std::string key = line.substr(0, eq), value = line.substr(eq + 1);
        keys.insert(key);
        auto whole = [&](int *field, long long lo, long long hi) {
            long long v = 0;
            ok = ok && read_int(value, lo, hi, &v);
            *field = static_cast<int>(v);
        };
        if (key == "bot") {
            const size_t at = value.find('=');
            ok = ok && at != std::string::npos && bad_bot_name(value.substr(0, at)).empty();
            if (at != std::string::npos)
                s.bots.push_back({value.substr(0, at), value.substr(at + 1)});
        } else if (key == "bot_folder" || key == "bot_tcmove") {
            ok = ok && !s.bots.empty() && !value.empty();
            if (!ok) continue;
            if (key == "bot_folder")
                s.bots.back().folder = value;
            else
                whole(&s.bots.back().tcmove, 1, 100000);
        } else if (key == "bot_a" || key == "bot_b") {  // written before bots had names
            s.bots.push_back({BOT_NAME[key == "bot_a" ? 0 : 1], value});
        } else if (key == "format") {
            ok = ok && format_from_name(value, &s.format);
        } else if (key == "setups") {
            s.setups = value;
        } else if (key == "setups_order") {
            ok = ok && setups_order_from_name(value, &s.setups_sequence);
        } else if (key == "games") {
            whole(&s.games, 1, 1000000);
        } else if (key == "jobs") {
            whole(&s.jobs, 0, 1024);  // 0: the number of cores
        } else if (key == "keep") {
            ok = ok && keep_from_name(value, &s.keep);
        } else if (key == "sprt_model") {
            ok = ok && sprt_model_from_name(value, &s.model);
        } else if (key == "tcmove") {
            whole(&s.tcmove, 1, 100000);
        } else if (key == "margin") {
            ok = ok && read_double(value, &s.margin);
        } else if (key == "max_turns") {
            whole(&s.max_turns, 1, 1000000);
        } else if (key == "seed") {
            s.seed = strtoull(value.c_str(), nullptr, 10);
        } else if (key == "base") {
            *base = value;
        } else if (key == "sprt") {
            std::istringstream in(value);
            s.sprt = static_cast<bool>(in >> s.elo0 >> s.elo1);
            ok = ok && s.sprt;
        } else if (key == "sprt_alpha" || key == "sprt_beta") {
            double &p = key == "sprt_alpha" ? s.alpha : s.beta;
            ok = ok && read_double(value, &p) && p > 0 && p < 0.5;
        }
    }
    for (const char *k : {"games", "tcmove", "max_turns", "seed", "base"}) ok &= keys.count(k) == 1;
    // Two bots at least, each name once; a file of before has bot_a before bot_b.
    ok &= s.bots.size() >= 2 && (keys.count("bot_a") == 0 || s.bots[0].name == BOT_NAME[0]);
    for (size_t a = 0; a < s.bots.size(); ++a)
        for (size_t b = a + 1; b < s.bots.size(); ++b) ok &= s.bots[a].name != s.bots[b].name;
    if (!ok) {
        *error = "cannot read the settings in " + (dir / SETTINGS_FILE).string();
        return false;
    }
    o->bots = s.bots;
    o->format = s.format;
    o->setups = s.setups;
    o->setups_sequence = s.setups_sequence;
    if (!o->was_given("games")) o->games = s.games;
    // A file of before kept neither: the defaults it ran with.
    if (!o->was_given("jobs")) o->jobs = s.jobs;
    if (!o->was_given("keep")) o->keep = s.keep;
    o->model = s.model;  // logistic for a file of before the models
    o->tcmove = s.tcmove;
    o->margin = s.margin;
    o->max_turns = s.max_turns;
    o->seed = s.seed;
    o->sprt = s.sprt;
    o->elo0 = s.elo0;
    o->elo1 = s.elo1;
    o->alpha = s.alpha;  // 0.05 for a tournament begun before the error rates could be chosen
    o->beta = s.beta;
    return true;
}

}  // namespace arena
