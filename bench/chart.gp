# The bench's chart: each figure of each program as a ratio to the floor's.
# gnuplot -e "data='ratios.dat'; png='bench.png'" chart.gp
set terminal pngcairo size 1000,560 font ",10"
set output png
set title "Each program against the bare GLFW + OpenGL floor (1 = the floor; medians)"
set style data histograms
set style histogram clustered gap 1
set style fill solid 0.85 border -1
set boxwidth 0.9
set xtics rotate by -25 scale 0 nomirror
set ylabel "ratio to floor"
set yrange [0:*]
set grid ytics
set key top left
set arrow from graph 0, first 1 to graph 1, first 1 nohead dashtype 2 linecolor rgb "#444444"
plot for [col=2:*] data using col:xtic(1) title columnheader(col)
