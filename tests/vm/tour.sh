# The platform tour shown by 'make run'.
say() { printf '\n=== %s\n' "$*"; }
for f in /tour.d/*.sh; do
	[ -f "$f" ] && . "$f"
done
say "done; powering off"
