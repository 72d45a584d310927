# bufwin on the PLX fabric (pcieswitch), its DMA pool in the range the
# boot reserved; the races take the fabric and the module away.
races="fabric module"
POOL="dma_reserve_base=0x20000000 dma_reserve_size=0x20800000"
fixtures() { ins pcieswitch topo=plx; }
drivers() { ins bufwin $POOL; }
remove() { case $1 in fabric) rmmod pcieswitch ;; module) rmmod bufwin ;; esac; }
restore() { ins pcieswitch topo=plx; ins bufwin $POOL; }
teardown() { unload bufwin pcieswitch; }
