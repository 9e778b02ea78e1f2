"""The include check fails on an include across a forbidden arrow."""
import os
import pathlib
import subprocess
import sys
import tempfile
import unittest

SOURCE = pathlib.Path(os.environ.get("QUENMARK_SOURCE_DIR", pathlib.Path(__file__).parents[2]))
CHECK = SOURCE / "tools" / "check-includes.py"


def run(tree):
    with tempfile.TemporaryDirectory() as root:
        for name, text in tree.items():
            path = pathlib.Path(root, name)
            path.parent.mkdir(parents=True, exist_ok=True)
            path.write_text(text)
        return subprocess.run([sys.executable, str(CHECK), root], capture_output=True, text=True)


class CheckIncludes(unittest.TestCase):
    def test_the_project_itself_is_clean(self):
        result = subprocess.run([sys.executable, str(CHECK), str(SOURCE)],
                                capture_output=True, text=True)
        self.assertEqual(result.returncode, 0, result.stderr)

    def test_forbidden_arrows_fail(self):
        cases = [
            ("render/X.cpp", '#include "workflow/Search.h"\n'),
            ("api/X.cpp", '#include "render/Transforms.h"\n'),
            ("app/X.cpp", '#include "api/OpensubtitlesAPI.h"\n'),
            ("app/X.cpp", '#include "render/XmlDocument.h"\n'),
            ("cli/X.cpp", '#  include "api/Endpoint.h"\n'),
            ("service/X.h", '#include "api/Connection.h"\n'),
            ("platform/X.h", '#include "service/CallFailure.h"\n'),
            ("browser/X.h", '#include "app/Unit1.h"\n'),
            ("workflow/X.h", "#include <QString>\n"),
        ]
        for name, line in cases:
            with self.subTest(name=name, line=line):
                result = run({name: line})
                self.assertEqual(result.returncode, 1)
                self.assertIn("forbidden arrow", result.stderr)

    def test_allowed_arrows_pass(self):
        result = run({
            "workflow/X.cpp": '#include "api/XmlRpcService.h"\n#include "render/Transforms.h"\n',
            "app/X.cpp": '#include "workflow/Search.h"\n#include "service/AntiFreeze.h"\n'
                         "#include <QWidget>\n",
            "api/X.cpp": '#include "service/SubtitleService.h"\n#include <asio.hpp>\n',
        })
        self.assertEqual(result.returncode, 0, result.stderr)


if __name__ == "__main__":
    unittest.main()
