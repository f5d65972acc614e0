# Plots of the benchmark results: gnuplot -e "dir='OUT'" bench/plot.gp
set terminal pngcairo size 1200,520 font ",10"
set datafile separator "\t"

# Rows of frame.tsv for one driver and step, as megapixels and milliseconds.
rows(driver, step, col) = sprintf("< awk -F'\\t' '$1==\"%s\" && $3==\"%s\" { split($2, s, \"x\"); print s[1]*s[2]/1e6 \"\\t\" $%d }' %s/frame.tsv", driver, step, col, dir)

set output dir."/frame.png"
set multiplot layout 1,2 title "Frame pass against picture size (medians)"
set logscale xy
set xrange [0.04:12]
set xlabel "picture size (megapixels)"
set grid
set key top left box opaque
set ylabel "milliseconds per call"
set yrange [0.005:20000]
plot rows("x11", "frame", 4) using 1:($2/1000) with linespoints lw 2 title "Xvfb: frame", \
     rows("x11", "blit", 4) using 1:($2/1000) with linespoints title "Xvfb: blit", \
     rows("x11", "flip", 4) using 1:($2/1000) with linespoints title "Xvfb: flip", \
     rows("dummy", "frame", 4) using 1:($2/1000) with linespoints lw 2 title "dummy: frame", \
     rows("x11_32bpp", "flip", 4) using 1:($2/1000) with linespoints dt 2 title "Xvfb: flip of a 32-bit window", \
     rows("x11", "blit_converted", 4) using 1:($2/1000) with linespoints dt 2 title "Xvfb: blit of a converted copy", \
     rows("x11", "memcpy", 4) using 1:($2/1000) with linespoints dt 3 title "memcpy of the picture"
set ylabel "cost as multiples of the memcpy"
unset logscale y
set yrange [0:*]
set key top right
plot rows("x11", "frame", 6) using 1:2 with linespoints lw 2 title "Xvfb: frame", \
     rows("x11", "blit", 6) using 1:2 with linespoints title "Xvfb: blit", \
     rows("x11", "flip", 6) using 1:2 with linespoints title "Xvfb: flip", \
     rows("dummy", "frame", 6) using 1:2 with linespoints lw 2 title "dummy: frame (= blit)"
unset multiplot

set output dir."/memory.png"
set terminal pngcairo size 900,400 font ",10"
unset logscale
set logscale x
set xrange [0.1:*]
set yrange [0:*]
set xlabel "seconds since start (log scale)"
set ylabel "resident memory (MiB)"
set key bottom right
plot dir."/memory.tsv" using 1:($2/1024) with lines lw 2 title "raftlamp in Xvfb, its sound into a PulseAudio null sink"
