// vlqim: the command-line tool over the library's public interface.
#include "vlqim.h"

#include <cstdio>
#include <cstring>

int main(int argc, char **argv) {
    if (argc >= 2 && std::strcmp(argv[1], "formats") == 0) {
        int n = 0;
        qim_query_n_filetypes(&n);
        for (int i = 0; i < n; ++i) {
            FormatInfo fi;
            qim_query_filetype(i, &fi);
            std::printf("%2d  %-9s %s\n", i, fi.short_name, fi.extensions);
        }
        return 0;
    }
    std::fprintf(stderr, "usage: vlqim formats\n");
    return 1;
}
