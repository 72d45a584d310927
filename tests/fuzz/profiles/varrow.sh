# varrowctl with the Pavlin and Orlen FPGAs and the remote Pavlin.
races="remove-pavlin"
new() { newdev "$1 varrow-${2:-$1}"; }
fixtures() { ins simboard && new pavlin && new orlen && new rpav && ins varrowmodel; }
drivers() { ins varrowctl; }
remove() { deldev pavlin; }
restore() { new pavlin; }
teardown() { unload varrowctl varrowmodel; deldev pavlin orlen rpav; unload simboard; }
