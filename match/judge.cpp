#include "match/judge.h"

#include "match/bot_protocol.h"

namespace match {

reply_effect judge_reply(referee &ref, int side, const std::string &label, const bot_reply &reply) {
    reply_effect out;
    if (reply.kind == bot_reply::stopped) return out;
    if (reply.kind == bot_reply::harness_fault) {
        out.kind = reply_effect::harness_fault;
        out.harness = reply.detail;
        return out;
    }
    if (const auto fault = reply_fault(reply, side, label)) {
        out.kind = reply_effect::ends;
        out.end = *fault;
        out.fault_stderr = reply.stderr_line;
        return out;
    }
    const verdict v = ref.set_up(side) ? ref.play(reply.line) : ref.setup(side, reply.line);
    if (!v.legal) {
        out.kind = reply_effect::ends;
        out.end = refusal_end(side, label, reply.line, v, reply.stderr_line);
        if (blank_answer(reply.line)) out.fault_stderr = reply.stderr_line;
        return out;
    }
    out.kind = reply_effect::accepted;
    out.line = label + " " + v.text;
    out.end = {v.end, v.winner, ""};
    return out;
}

}  // namespace match
