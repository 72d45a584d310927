# fwdnic-dma-bounce: the fwdnic-dma cases with every streaming DMA mapping
# bounced through the software I/O TLB (swiotlb=force): the device then
# sees only the bounce copy, so a mapping of the wrong direction or a
# buffer read without its unmap or sync shows as wrong data.
cd /tests/fwdnic-dma && exec sh ./guest.sh
