"""What the fake game and the fake sound engine report of themselves: their open descriptors."""
import os


def open_descriptors():
    """"<number>=<target>" for each descriptor this process holds."""
    descriptors = []
    for name in sorted(os.listdir("/proc/self/fd"), key=int):
        try:
            descriptors.append("%s=%s" % (name, os.readlink("/proc/self/fd/" + name)))
        except OSError:
            pass  # the listing's own descriptor, gone already
    return descriptors
