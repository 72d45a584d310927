// crashkeep: started by the kernel through the core pattern, once for every
// process that dies with a core dump; the core arrives on standard input.
#include "collector.h"
#include "paths.h"
#include "start_time.h"

int main(int argc, char* argv[])
{
    crashkeep::record_start_time();
    crashkeep::Collector collector(crashkeep::CollectorPaths::system());
    return collector.run(argc, argv);
}
