#include "core/turns.h"

#include "core/make_move.h"
#include "core/movegen.h"
#include "core/position.h"

int units_of(const position *p, std::span<move_t> out) {
    int k = gen_push_moves(p, out);
    k += gen_pull_moves(p, out.subspan(static_cast<size_t>(k)));
    k += gen_one_step(p, out.subspan(static_cast<size_t>(k)));
    return k;
}

void unit_reach(std::span<const position> states, std::span<const step_t> steps,
                std::span<bool> reach) {
    const size_t n = steps.size();
    for (size_t i = 0; i <= n; ++i) reach[i] = i == 0;
    move_t units[UNITS_ANY_PLACEMENT];  // not cleared: only the entries written are read
    // From every reachable step, each unit of that board that the next steps spell out leads on.
    // A unit starting with a step of the side to move is a single step or a pull; one starting
    // with an enemy step is a push.
    for (size_t i = 0; i < n; ++i) {
        if (!reach[i]) continue;
        const position *at = &states[i];
        int k;
        if (steps[i].col == (at->ply & 1)) {
            k = i + 1 < n ? gen_pull_moves(at, units) : 0;
            k += gen_one_step(at, std::span<move_t>(units).subspan(static_cast<size_t>(k)));
        } else {
            k = i + 1 < n ? gen_push_moves(at, units) : 0;
        }
        for (int u = 0; u < k; ++u) {
            const size_t len = static_cast<size_t>(units[u].steps);
            if (i + len > n) continue;
            bool spells = true;
            for (size_t j = 0; j < len && spells; ++j)
                spells = steps_equal(units[u].list[j], steps[i + j]);
            if (spells) reach[i + len] = true;
        }
    }
}

bool reads_as_units(const position *p, const move_t &m) {
    if (m.steps <= 0 || m.steps > 4) return false;
    const size_t n = static_cast<size_t>(m.steps);
    position states[4];
    states[0] = *p;
    for (size_t i = 1; i < n; ++i) {
        states[i] = states[i - 1];
        apply_step(&states[i], m.list[i - 1]);
    }
    bool reach[5];
    unit_reach(std::span<const position>(states, n), std::span<const step_t>(m.list, n),
               std::span<bool>(reach, n + 1));
    return reach[n];
}
