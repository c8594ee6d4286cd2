"""zubphoto once the application's root window is destroyed: Tk's image
table is gone with it, and the calls raise instead of crashing."""

import tkinter
import unittest

import zubphoto


class DestroyedRootTest(unittest.TestCase):
    def test_calls_after_root_destroy_raise_tcl_error(self):
        root = tkinter.Tk()
        root.withdraw()
        zubphoto.load(root)
        photo = tkinter.PhotoImage(master=root, name="shown", width=3, height=2)
        other = tkinter.PhotoImage(master=root, name="other")
        root.destroy()
        calls = [
            lambda: zubphoto.transform(photo, rotate=90),
            lambda: zubphoto.copy(photo, other, scale=50),
            lambda: zubphoto.copy(photo, photo),
        ]
        for call in calls:
            with self.subTest(call=call), self.assertRaises(tkinter.TclError) as raised:
                call()
            self.assertEqual(str(raised.exception), 'image "shown" doesn\'t exist')


if __name__ == "__main__":
    unittest.main()
