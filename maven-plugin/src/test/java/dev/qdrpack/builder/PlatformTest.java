package dev.qdrpack.builder;

import static org.junit.jupiter.api.Assertions.assertEquals;

import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.CsvSource;

class PlatformTest {
    @ParameterizedTest(name = "{0} {1}")
    @CsvSource(nullValues = "none", value = {
        "Linux, amd64, linux-x86_64/qdrpack",
        "Linux, x86_64, linux-x86_64/qdrpack",
        "Windows 11, amd64, windows-x86_64/qdrpack.exe",
        "Windows Server 2022, AMD64, windows-x86_64/qdrpack.exe",
        "Linux, aarch64, none",
        "Windows 11, aarch64, none",
        "Windows 10, x86, none",
        "Mac OS X, x86_64, none",
        "FreeBSD, amd64, none",
    })
    void picksTheBundledExecutable(String os, String arch, String expected) {
        assertEquals(expected, Platform.of(os, arch).map(p -> p.directory() + "/" + p.executableName()).orElse(null));
    }
}
