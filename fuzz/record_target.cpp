/*
 * Hands one fuzzed record to do_bot as a named file and checks that the exit status is 0 or 1. Its
 * files and log stream are function-local statics shared by successive runs, so calls must not
 * overlap.
 */
#include "fuzz/record_target.h"

#include <cstdio>

#include "core/zobrist.h"
#include "driver/driver.h"
#include "fuzz/harness.h"

namespace fuzz {

namespace {

// The setup file offered to the record targets: a comment, a setup line and a longer line.
const char *setup_file() {
    static memory_file file("setups");
    // A static initialiser runs once per process, so the first call writes the text before the
    // name is returned and later calls skip it. The comma makes the value true whatever write
    // gives.
    static const bool written = (file.write("# two setups and a comment\n"
                                            "Ra1 Rb1 Rc1 Rd1 Re1 Rf1 Rg1 Rh1 Ha2 Db2 Cc2 Md2 Ee2 "
                                            "Cf2 Dg2 Hh2\n"
                                            "Ca1 Rb1 Rc1 Rd1 Re1 Rf1 Rg1 Ch1 Ra2 Db2 Hc2 Md2 Ee2 "
                                            "Hf2 Dg2 Rh2 and more\n"),
                                 true);
    (void)written;
    return file.name();
}

}  // namespace

int run_record(const program &prog, settings set, const uint8_t *data, size_t size,
               record_options opts) {
    static memory_file record("record");
    static FILE *nowhere = fopen("/dev/null", "w");

    set.rseed = 1;
    set.sfile = opts.setup_file ? setup_file() : "";
    set.flog = set.fgme = opts.logs ? nowhere : nullptr;
    build_zobrist_table(set.rseed);

    record.write(data, size);
    const int status = do_bot(prog, set, record.name());
    fflush(stdout);
    FUZZ_CHECK(status == 0 || status == 1);
    return status;
}

}  // namespace fuzz
