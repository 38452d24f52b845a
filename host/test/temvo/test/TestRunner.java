package temvo.test;

import java.lang.reflect.InvocationTargetException;
import java.lang.reflect.Method;
import java.lang.reflect.Modifier;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.Collections;
import java.util.Comparator;
import java.util.List;
import java.util.Random;

/**
 * Runs every public static no-argument method named test* of the classes given on the command line, once with
 * memory served through the callbacks and once with the raw memory image; the last line counts the results, and
 * the passes in each memory mode. With
 * -Dtemvo.test.seed=N the classes, and the tests of each class, run in an order shuffled from seed N: no test may
 * depend on what an earlier one left behind.
 */
public final class TestRunner {
    public static void main(String[] classNames) throws Exception {
        Host.load();
        String seed = System.getProperty("temvo.test.seed");
        Random order = seed == null ? null : new Random(Long.parseLong(seed));
        List<String> classes = new ArrayList<>(Arrays.asList(classNames));
        if (order != null) {
            System.out.println("Shuffled with seed " + seed);
            Collections.shuffle(classes, order);
        }
        int[] passedInMode = new int[Host.Mode.values().length];
        int failed = 0;
        for (String className : classes) {
            List<Method> tests = new ArrayList<>(Arrays.stream(Class.forName(className).getMethods())
                    .filter(m -> m.getName().startsWith("test") && m.getParameterCount() == 0
                            && Modifier.isStatic(m.getModifiers()))
                    .sorted(Comparator.comparing(Method::getName))
                    .toList());
            if (order != null) {
                Collections.shuffle(tests, order);
            }
            for (Method test : tests) {
                for (Host.Mode mode : Host.Mode.values()) {
                    String name = className.substring(className.lastIndexOf('.') + 1) + "." + test.getName()
                            + " [" + mode.name().toLowerCase() + "]";
                    try {
                        Host.begin(mode);
                        test.invoke(null);
                        passedInMode[mode.ordinal()]++;
                        System.out.println("PASS " + name);
                    } catch (InvocationTargetException e) {
                        failed++;
                        System.out.println("FAIL " + name + ": " + e.getCause());
                        for (StackTraceElement frame : e.getCause().getStackTrace()) {
                            if (frame.getClassName().startsWith("temvo.test")) {
                                System.out.println("    at " + frame);
                            }
                        }
                    }
                }
            }
        }
        int passed = Arrays.stream(passedInMode).sum();
        System.out.println(passed + " passed, " + failed + " failed (" + passedInMode[Host.Mode.CALLBACKS.ordinal()]
                + " with callback memory, " + passedInMode[Host.Mode.RAW.ordinal()] + " with raw memory)");
        System.exit(failed == 0 && passed > 0 ? 0 : 1);
    }
}
