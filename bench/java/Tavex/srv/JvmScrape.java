// SPDX-License-Identifier: Apache-2.0
package Tavex.srv;

import java.util.Arrays;

/**
 * One scrape of hwgatek serve (16 channels: the lock and the diagnosis per
 * reading, then the metrics text) against its baseline, 16 readings through
 * the class (ioReadQ7460, no lock), in one JVM on the simulated board. The
 * two alternate in pairs, so that both meet the same moment of the machine;
 * the figure is the median of the pairs' ratios, with its quartiles. Prints
 * one line, "jvm-scrape ratio=... q1=... q3=... scrape_us=... reads_us=...",
 * for scripts/bench.sh. In the package of the tool, whose scrape is not
 * public API.
 */
public final class JvmScrape {
    private static final int BASE = 0x300;
    private static final int PAIRS = 301;

    private JvmScrape() {
    }

    public static void main(String[] args) {
        int[] channels = new int[16];
        for (int i = 0; i < channels.length; i++) {
            channels[i] = i;
        }
        ToolScrape scrape = new ToolScrape(BASE, channels, 5000, System.err);
        if (scrape.portAccess() == null) {
            throw new IllegalStateException("port access did not open");
        }
        long sink = 0;
        for (int i = 0; i < PAIRS / 3; i++) {  // warm-up: JIT
            sink += scrape.scrape().length() + readings(channels);
        }
        double[] ratios = new double[PAIRS];
        double[] scrapes = new double[PAIRS];
        double[] reads = new double[PAIRS];
        for (int pair = 0; pair < PAIRS; pair++) {
            long start = System.nanoTime();
            String text = scrape.scrape();
            long middle = System.nanoTime();
            sink += readings(channels);
            long end = System.nanoTime();
            if (!text.contains("hwgatek_q7460_millivolts{base=\"0x300\",channel=\"15\"}")) {
                throw new IllegalStateException("a scrape without channel 15:\n" + text);
            }
            scrapes[pair] = middle - start;
            reads[pair] = end - middle;
            ratios[pair] = scrapes[pair] / reads[pair];
        }
        scrape.close();
        if (sink == 42) {
            System.out.println();  // keeps the readings alive
        }
        Arrays.sort(ratios);
        Arrays.sort(scrapes);
        Arrays.sort(reads);
        System.out.printf("jvm-scrape ratio=%.3f q1=%.3f q3=%.3f scrape_us=%.1f reads_us=%.1f%n",
                ratios[PAIRS / 2], ratios[PAIRS / 4], ratios[3 * PAIRS / 4],
                scrapes[PAIRS / 2] / 1e3, reads[PAIRS / 2] / 1e3);
    }

    /** The baseline: each channel read once through the class. */
    private static long readings(int[] channels) {
        long sum = 0;
        for (int channel : channels) {
            sum += hwGateK.ioReadQ7460(BASE, channel);
        }
        return sum;
    }
}
