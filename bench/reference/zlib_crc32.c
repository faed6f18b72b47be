/* The yardstick of the CRC-32 bench: zlib's crc32 called once per 1 MiB read. */
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>
#include <zlib.h>

int main(int argc, char** argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: %s file\n", argv[0]);
        return 2;
    }
    const int fd = open(argv[1], O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        perror(argv[1]);
        return 1;
    }
    /* Each read asks for at most 1 MiB, and the loop ends only when read returns 0, so a 2.5 MiB
       file takes at least three reads before the end-of-file read. */
    const size_t span = 1 << 20;
    unsigned char* buffer = malloc(span);
    /* A null buffer makes crc32 return its starting value, and each later call folds more bytes
       into the running value. */
    uLong crc = crc32(0L, Z_NULL, 0);
    for (;;) {
        const ssize_t count = read(fd, buffer, span);
        if (count < 0) {
            perror(argv[1]);
            return 1;
        }
        if (count == 0)
            break;
        crc = crc32(crc, buffer, (uInt)count);
    }
    close(fd);
    free(buffer);
    /* uLong may be wider than 32 bits, so the mask keeps only the low 32 bits for the eight hex
       digits. */
    printf("%08lX\n", crc & 0xFFFFFFFFUL);
    return 0;
}
