package com.vantle.runtime;

import java.lang.reflect.InvocationTargetException;
import java.lang.reflect.Method;
import java.util.Optional;

/**
 * Finds the main class of a modular application in its module of the boot layer, where the
 * launcher's "--add-modules" put it, so that the class belongs to that module and the module's
 * encapsulation holds as under {@code java -m}. The module API is reached by reflection: this side
 * is built for Java 8 and still serves class path applications there.
 */
final class ModuleMain {
    private ModuleMain() {
    }

    /**
     * The class {@code className} of {@code moduleName}, or with an empty name the main class that
     * the module's descriptor names. Not initialised yet. Throws ClassNotFoundException with the
     * reason when the module, or the class in it, is missing.
     */
    static Class<?> load(String moduleName, String className) throws ReflectiveOperationException {
        Class<?> layerType;
        Class<?> moduleType;
        try {
            layerType = Class.forName("java.lang.ModuleLayer");
            moduleType = Class.forName("java.lang.Module");
        } catch (ClassNotFoundException tooOld) {
            throw new ClassNotFoundException("the main module " + moduleName + " needs Java 9 or later, this is "
                    + System.getProperty("java.version"));
        }
        Object boot = call(layerType.getMethod("boot"), null);
        Optional<?> module = (Optional<?>) call(layerType.getMethod("findModule", String.class), boot, moduleName);
        if (!module.isPresent()) {
            throw new ClassNotFoundException("the main module " + moduleName + " is not in the boot layer");
        }
        String name = className.isEmpty() ? descriptorMainClass(moduleType, module.get(), moduleName) : className;
        Method forName = Class.class.getMethod("forName", moduleType, String.class);
        Class<?> type = (Class<?>) call(forName, null, module.get(), name);
        if (type == null) {
            throw new ClassNotFoundException(name + " is not in the module " + moduleName);
        }
        return type;
    }

    private static String descriptorMainClass(Class<?> moduleType, Object module, String moduleName)
            throws ReflectiveOperationException {
        Object descriptor = call(moduleType.getMethod("getDescriptor"), module);
        Class<?> descriptorType = Class.forName("java.lang.module.ModuleDescriptor");
        Optional<?> mainClass = (Optional<?>) call(descriptorType.getMethod("mainClass"), descriptor);
        if (!mainClass.isPresent()) {
            throw new ClassNotFoundException("the module " + moduleName
                    + " names no main class in its descriptor; name it as \"" + moduleName + "/CLASS\"");
        }
        return (String) mainClass.get();
    }

    // The platform's own methods do not fail here; a failure inside one is rethrown as itself.
    private static Object call(Method method, Object target, Object... args) throws ReflectiveOperationException {
        try {
            return method.invoke(target, args);
        } catch (InvocationTargetException failure) {
            Throwable cause = failure.getCause();
            if (cause instanceof RuntimeException) throw (RuntimeException) cause;
            if (cause instanceof Error) throw (Error) cause;
            throw failure;
        }
    }
}
