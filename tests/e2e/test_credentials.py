"""Where the access token comes from: the credentials file, else the Keychain tool."""

import json
import os
import shutil
import unittest

from harness import (KEYCHAIN_ARGS, MSG_KEYCHAIN, MSG_NO_TOKEN, MSG_PARSE_CREDENTIALS,
                     E2ETestCase, KeychainTools, json_reply)

ANSWER = {"five_hour": {"utilization": 1, "resets_at": ""}}


class CredentialsTestCase(E2ETestCase):

    def setUp(self):
        super().setUp()
        self.srv = self.server(json_reply(ANSWER))
        self.keychain_token = "kc-e2e-Other-Token-51d2"
        self.secrets.append(self.keychain_token)

    def attempt(self, keychain=None, **extra):
        """One run against the local server; returns the result and the
        Authorization values the server saw, one list per request."""
        before = len(self.srv.recorded())
        r = self.run_bin(env=self.env(endpoint=self.srv.url, keychain=keychain, **extra))
        auth = [q.values("Authorization") for q in self.srv.recorded()[before:]]
        return r, auth

    def keychain_doc_tool(self):
        return self.keychain.printing(self.credentials_doc(self.keychain_token) + "\n")


class FileCredentials(CredentialsTestCase):

    def test_file_token_is_sent_and_keychain_not_asked(self):
        self.write_credentials()
        tool = self.keychain_doc_tool()
        r, auth = self.attempt(keychain=tool)
        self.assertFresh(r)
        self.assertEqual(auth, [["Bearer " + self.token]])
        self.assertEqual(KeychainTools.calls(tool), [])

    def test_token_forms(self):
        cases = [
            ('{"zentorAiOauth": {"accessToken": "%s"}}' % self.token, self.token),
            ('{"ZENTORAIOAUTH": {"ACCESSTOKEN": "%s"}}' % self.token, self.token),
            ('{"ZentorAiOauth": {"AccessToken": "%s", "ExpiresAt": 5}}' % self.token,
             self.token),
            ('{"zentorAiOauth": {"accessToken": "  %s  "}}' % self.token,
             "  %s  " % self.token),
            ('{"zentorAiOauth": {"accessToken": "%s", "expiresAt": -9223372036854775808}}' %
             self.token, self.token),
            ('{"zentorAiOauth": {"accessToken": "%s", "expiresAt": null}, "other": {}}' %
             self.token, self.token),
            ('\n\n  {"zentorAiOauth": {"accessToken": "%s"}}  \n' % self.token, self.token),
        ]
        tool = self.keychain_doc_tool()
        for content, sent in cases:
            with self.subTest(content=content):
                self.write_credentials(content)
                r, auth = self.attempt(keychain=tool)
                self.assertFresh(r)
                self.assertEqual(auth, [["Bearer " + sent]])
        self.assertEqual(KeychainTools.calls(tool), [])

    def test_file_without_token(self):
        tool = self.keychain_doc_tool()
        for content in ["null", "{}", '{"zentorAiOauth": null}', '{"zentorAiOauth": {}}',
                        '{"zentorAiOauth": {"accessToken": ""}}',
                        '{"zentorAiOauth": {"accessToken": null, "expiresAt": 1}}',
                        '{"accessToken": "%s"}' % self.token]:
            with self.subTest(content=content):
                self.write_credentials(content)
                r, auth = self.attempt(keychain=tool)
                self.assertStale(r, error=MSG_NO_TOKEN)
                self.assertEqual(auth, [])
        self.assertEqual(KeychainTools.calls(tool), [])

    def test_unreadable_document(self):
        tool = self.keychain_doc_tool()
        token = '"accessToken": "%s"' % self.token
        for content in ["", " \n", "{", "nul", '{"zentorAiOauth": {%s}} x' % token,
                        '{"zentorAiOauth": {%s, "expiresAt": 1.5}}' % token,
                        '{"zentorAiOauth": {%s, "expiresAt": "x"}}' % token,
                        '{"zentorAiOauth": {%s, "expiresAt": 1e3}}' % token,
                        '{"zentorAiOauth": {%s, "expiresAt": 9223372036854775808}}' % token,
                        '{"zentorAiOauth": {"accessToken": 5}}',
                        '{"zentorAiOauth": "%s"}' % self.token, "[]"]:
            with self.subTest(content=content):
                self.write_credentials(content)
                r, auth = self.attempt(keychain=tool)
                self.assertStale(r, prefix=MSG_PARSE_CREDENTIALS)
                self.assertEqual(auth, [])
        self.assertEqual(KeychainTools.calls(tool), [])


class HomeForms(CredentialsTestCase):

    def test_home_spellings_reach_the_file(self):
        self.write_credentials()
        tool = self.keychain_doc_tool()
        for home, cwd in [(self.home + "/", None), (self.home + "//", None),
                          (self.home.replace("/", "//"), None),
                          (os.path.join(self.home, ".zentor", ".."), None),
                          (os.path.relpath(self.home, self.tmp), self.tmp)]:
            with self.subTest(home=home):
                r = self.run_bin(env=self.env(endpoint=self.srv.url, keychain=tool, HOME=home),
                                 cwd=cwd)
                self.assertFresh(r)
                self.assertEqual(self.srv.recorded()[-1].values("Authorization"),
                                 ["Bearer " + self.token])
        self.assertEqual(KeychainTools.calls(tool), [])


class KeychainFallback(CredentialsTestCase):

    def unreadable_setups(self):
        """Ways the file cannot be read: name, environment changes."""

        def missing():
            return {}

        def home_unset():
            self.write_credentials()  # present, but nothing says where home is
            return {"HOME": None}

        def home_empty():
            return {"HOME": ""}

        def directory():
            os.makedirs(os.path.join(self.home, ".zentor", ".credentials.json"))
            return {}

        def no_zentor_dir():
            with open(os.path.join(self.home, ".zentor"), "w") as f:
                f.write(self.credentials_doc())
            return {}

        return [("missing", missing), ("home unset", home_unset), ("home empty", home_empty),
                ("directory", directory), ("file instead of folder", no_zentor_dir)]

    def fresh_home(self):
        shutil.rmtree(self.home)
        os.makedirs(self.home)

    def test_keychain_document_is_used(self):
        for name, setup in self.unreadable_setups():
            with self.subTest(setup=name):
                self.fresh_home()
                tool = self.keychain.printing(self.credentials_doc(self.keychain_token) + "\n",
                                              name="kc-" + name.replace(" ", "-"))
                r, auth = self.attempt(keychain=tool, **setup())
                self.assertFresh(r)
                self.assertEqual(auth, [["Bearer " + self.keychain_token]])
                self.assertEqual(KeychainTools.calls(tool), [(KEYCHAIN_ARGS, "stdin-empty")])

    def test_keychain_failure_hides_the_file_problem(self):
        for name, setup in self.unreadable_setups():
            with self.subTest(setup=name):
                self.fresh_home()
                tool = self.keychain.failing(name="kcf-" + name.replace(" ", "-"))
                r, auth = self.attempt(keychain=tool, **setup())
                self.assertStale(r, error=MSG_KEYCHAIN)
                self.assertEqual(auth, [])
                self.assertEqual(len(KeychainTools.calls(tool)), 1)

    def test_file_without_read_permission(self):
        if os.geteuid() == 0:
            self.skipTest("permissions do not bind root")
        os.chmod(self.write_credentials(), 0)
        tool = self.keychain_doc_tool()
        r, auth = self.attempt(keychain=tool)
        self.assertFresh(r)
        self.assertEqual(auth, [["Bearer " + self.keychain_token]])
        self.assertEqual(len(KeychainTools.calls(tool)), 1)

    def test_keychain_tool_failures(self):
        not_executable = os.path.join(self.tmp, "not-executable")
        with open(not_executable, "w") as f:
            f.write("#!/bin/sh\necho '%s'\n" % self.credentials_doc())
        for tool in [self.keychain.failing(), self.keychain.killed(),
                     os.path.join(self.tmp, "no-such-tool"), not_executable, self.tmp]:
            with self.subTest(tool=os.path.basename(tool)):
                r, auth = self.attempt(keychain=tool)
                self.assertStale(r, error=MSG_KEYCHAIN)
                self.assertEqual(auth, [])

    def test_keychain_output_is_trimmed_and_read(self):
        doc = self.credentials_doc(self.keychain_token)
        cases = [(doc + "\n", "ok"), ("\n \t" + doc + "  \r\n\n", "ok"), ("null\n", MSG_NO_TOKEN),
                 ('{"zentorAiOauth": {"accessToken": ""}}\n', MSG_NO_TOKEN),
                 ("", MSG_PARSE_CREDENTIALS), ("\n", MSG_PARSE_CREDENTIALS),
                 ("password-not-json\n", MSG_PARSE_CREDENTIALS)]
        for i, (output, expected) in enumerate(cases):
            with self.subTest(output=output):
                r, auth = self.attempt(keychain=self.keychain.printing(output, name="kc%d" % i))
                if expected == "ok":
                    self.assertFresh(r)
                    self.assertEqual(auth, [["Bearer " + self.keychain_token]])
                elif expected == MSG_NO_TOKEN:
                    self.assertStale(r, error=MSG_NO_TOKEN)
                else:
                    self.assertStale(r, prefix=MSG_PARSE_CREDENTIALS)

    def test_keychain_tool_gets_exact_arguments_and_empty_stdin(self):
        tool = self.keychain_doc_tool()
        # The program's own stdin carries data that the tool must not see.
        r = self.run_bin(env=self.env(endpoint=self.srv.url, keychain=tool),
                         stdin=b"data on the program's stdin\n")
        self.assertFresh(r)
        self.assertEqual(KeychainTools.calls(tool), [(KEYCHAIN_ARGS, "stdin-empty")])

    def test_keychain_tool_shares_environment_and_directory(self):
        tool = self.keychain_doc_tool()
        r = self.run_bin(env=self.env(endpoint=self.srv.url, keychain=tool, E2E_MARK="m-42"),
                         cwd=self.tmp)
        self.assertFresh(r)
        self.assertEqual(KeychainTools.contexts(tool), [(os.path.realpath(self.tmp), "m-42")])

    def test_keychain_stderr_flood_is_drained_and_dropped(self):
        # A document far larger than a pipe's buffer between two floods, so
        # the two streams must be drained together.
        doc = json.dumps({"zentorAiOauth": {"accessToken": self.keychain_token},
                          "pad": " " * (2 << 20)})
        tool = self.keychain.flooding(doc + "\n", megabytes=8)
        r, auth = self.attempt(keychain=tool)
        self.assertFresh(r)  # also asserts our stderr is empty
        self.assertEqual(auth, [["Bearer " + self.keychain_token]])

    def test_keychain_token_not_leaked_in_failures(self):
        # A document that fails to parse after the token was read.
        tool = self.keychain.printing(json.dumps(
            {"zentorAiOauth": {"accessToken": self.keychain_token, "expiresAt": "soon"}}))
        r, _ = self.attempt(keychain=tool)
        self.assertStale(r, prefix=MSG_PARSE_CREDENTIALS)


if __name__ == "__main__":
    unittest.main()
