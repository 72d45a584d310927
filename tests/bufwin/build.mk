# The ioctl records and mmap page offsets are the driver's own header.
CFLAGS_bufwin_io="-I$top/drivers/asic/bufwin"
