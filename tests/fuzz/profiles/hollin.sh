# hollinctl with its four FPGAs and their model, and lcburn with two line
# cards through hollinctl's accessors; the races remove the MB FPGA and
# reload the board module.
races="remove-mb remove-sb"
new() { newdev "$1 hollin-$1"; }
fixtures() {
	ins simboard && for d in mb sb tb db; do new $d; done && ins hollinmodel &&
	newdev "lc0 quillam-lc reg=0:0x8=0x00006123" && newdev "lc1 quillam-lc reg=0:0x8=0x00005123" &&
	ins lcflashmodel cards=lc0,lc1
}
drivers() { ins hollinctl && ins lcburn addr_arr=$(bar0 lc0),0,$(bar0 lc1); }
remove() { case $1 in remove-mb) deldev mb ;; remove-sb) deldev sb ;; esac; }
restore() { case $1 in remove-mb) new mb ;; remove-sb) new sb ;; esac; }
teardown() { unload lcburn hollinctl lcflashmodel hollinmodel; deldev mb sb tb db lc0 lc1; unload simboard; }
