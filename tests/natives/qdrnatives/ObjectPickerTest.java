package qdrnatives;

import static org.junit.Assert.assertEquals;

import java.util.Arrays;

import org.junit.Test;

/**
 * The object picker's owner search. Wine's picker offers no dialog to drive, so what the picker
 * is initialised with is checked by the C++ tests of its initialisation data.
 */
public class ObjectPickerTest {
    @Test
    public void withoutAWindowOfItsOwnThePickerIsNotShown() throws Exception {
        String output = NativePeer.output(NativePeer.start(ObjectPickerPeer.class));
        assertEquals(Arrays.asList("could not find window", "result=null"), Arrays.asList(output.trim().split("\r?\n")));
    }
}
