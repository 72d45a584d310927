#include "options.h"

#include "debug_log.h"
#include "roads.h"

namespace crashkeep {

int read_options_file(const char* /*path*/, crashkeep_opts& /*opts*/)
{
    // The JSON reader is not part of this build yet.
    return kRoadNotBuilt;
}

void dump_options(const crashkeep_opts& opts)
{
    log_debug("options: debug_level=%d (%s) dbg_filename=%s do_link=%d test=0x%x dump_orig=%d "
              "sparse_read=%d",
              opts.debug_level, dbg_level_to_str(opts.debug_level),
              opts.dbg_filename ? opts.dbg_filename->c_str() : "(none)", opts.do_link,
              opts.test, opts.dump_orig, opts.sparse_read);
}

}  // namespace crashkeep
