#!/usr/bin/env bash
# Builds the answer-tag fuzzer with clang (libFuzzer, AddressSanitizer, UndefinedBehaviorSanitizer)
# in build/fuzz and runs it for a bounded time: scripts/fuzz.sh [seconds, default 60].
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-60}"
jobs="${VELORIN_JOBS:-4}"
cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DVELORIN_FUZZ=ON -DVELORIN_TESTS=OFF -DVELORIN_BUILD_PAGES=OFF
cmake --build build/fuzz -j "$jobs" --target velorin_fuzz_tags

corpus=build/fuzz/corpus
mkdir -p "$corpus"
# A few answers shaped like the model's, so the fuzzer starts inside the grammar.
seeds=(
  "[HUMEUR:joie] Je l'ouvre.[OUVRIR:Calculatrice][POINT:120,45:Enregistrer]"
  "[ECRIRE:~/notes.txt]"$'\n'"ligne 1"$'\n'"[/ECRIRE] Voilà.[SUITE]"
  "[COMMANDE]dir[/COMMANDE][DEPLACER:~/a|~/b][REGLER:windows theme sombre]"
  "[CLIC:100, 200:Envoyer][TAPER:  bonjour ][TOUCHES:ctrl+s][ANNULER][CORBEILLE:~/x][DOSSIER:~/y]"
  "[RETENIR:aime le thé][OUBLIER:chats][REMPLIR:1.2:Dupont][CLIQUER:0.3][POINT:nan,inf][POINT:1,2,3,4:a:b]"
  "[voir [OUVRIR:x] ici] [ECRIRE:~/a.txt]sans fin"
)
i=0
for seed in "${seeds[@]}"; do
  printf '%s' "$seed" > "$corpus/seed-$i"
  i=$((i + 1))
done
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
build/fuzz/velorin_fuzz_tags -max_total_time="$seconds" -max_len=4096 -print_final_stats=1 "$corpus"
