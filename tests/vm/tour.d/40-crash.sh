say "crash road: the kernel pipes every core into crashkeep"
mkdir -p /usr/obrix/conf/cfg/coredump
cat > /usr/obrix/conf/cfg/coredump/crashkeep_opts.json <<'OPTS'
{ "process_options": [ { "name": "default", "segment_filters": [
	{ "dbg_name": "no vvar", "action": "delete",
	  "criteria": [ { "test": "filename_substr", "test_val": "[vvar]" } ] } ] } ] }
OPTS
# %P: the pid in the initial pid namespace, where the collector reads /proc
echo '|/usr/sbin/crashkeep /sysvol/core/rp0_%E_%P_%s_%t %P' > /proc/sys/kernel/core_pattern
echo "core_pattern: $(cat /proc/sys/kernel/core_pattern)"
sh -c 'kill -SEGV $$'
# the collector finishes after it has let the process go
n=0
while pidof crashkeep > /dev/null && [ $n -lt 150 ]; do sleep 0.2; n=$((n + 1)); done
core=$(ls -t /sysvol/core/*.core.gz 2>/dev/null | head -1)
if [ -n "$core" ]; then
	echo "$core: $(stat -c %s "$core") bytes, gzip"
	gunzip -c "$core" > /tmp/tour.core && coreinfo /tmp/tour.core
	rm -f /tmp/tour.core
else
	echo "no core in /sysvol/core"
fi
