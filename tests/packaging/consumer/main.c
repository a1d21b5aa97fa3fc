/* An outside program using an installed VLQIM: prints a picture's size and
   the colour of its bottom-left pixel. */
#include <vlqim.h>

#include <stdio.h>
#include <stdlib.h>

/* Guesses the file type, then reads header, palette and pixels through one descriptor, each step
   only if the one before succeeded. The size and colour are printed for 24-bit pictures only.
   Exits with 1 for a wrong argument count and 2 for a failure. */
int main(int argc, char **argv) {
    int ft, fd;
    ImageHeader ih;
    PaletteEntry pal[256];
    QimStatus rc;
    if (argc != 2) return 1;
    rc = qim_guess_filetype(argv[1], &ft);
    if (rc) { fprintf(stderr, "%s\n", qim_err(rc)); return 2; }
    fd = qim_io_open(argv[1], QIM_MODE_READ);
    if (fd < 0) return 2;
    rc = qim_read_header(argv[1], fd, ft, &ih, "");
    if (!rc) rc = qim_read_palette(fd, ft, &ih, pal);
    if (!rc) {
        /* Rows are padded to 4 bytes: 5 pixels of 24 bits are 120 bits, so 16 bytes. */
        size_t stride = (size_t)((ih.width * ih.depth + 31) / 32) * 4;
        unsigned char *data = calloc(stride, (size_t)ih.height);
        rc = data ? qim_read_data(fd, ft, &ih, data) : QIM_OUT_OF_MEMORY;
        /* The bottom row comes first and pixels are stored blue, green, red, hence the reversed
           indexes. */
        if (!rc && ih.depth == 24) printf("%dx%dx%d %02x%02x%02x\n", ih.width, ih.height, ih.depth, data[2], data[1], data[0]);
        free(data);
    }
    qim_io_close(fd);
    if (rc) { fprintf(stderr, "%s\n", qim_err(rc)); return 2; }
    return 0;
}
