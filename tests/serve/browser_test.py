#!/usr/bin/python3
"""A reader at the search page of `vesko serve`, in headless Chromium.

browser_test.py VESKO VESKO_DEMO SCREENSHOT

Serves a generated register with one article titled with a script tag, types
a query with an umlaut, compares the hits and the status line with
`vesko search`, follows the threshold link, downloads the BibTeX and saves a
screenshot. Every wait is for a condition, with a generous bound.
"""
import os
import re
import subprocess
import sys
import tempfile
import time
import unittest

from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By
from selenium.webdriver.support import expected_conditions as EC
from selenium.webdriver.support.ui import WebDriverWait

VESKO, VESKO_DEMO, SCREENSHOT = sys.argv[1:4]
GENEROUS = 60  # seconds

SCRIPT_TITLE = "<script>document.title='gekapert'</script>"


def article(*lines):
    return b"".join(line.encode("cp850") + b"\r\n" for line in lines)


def wait_for(condition, what):
    deadline = time.monotonic() + GENEROUS
    while time.monotonic() < deadline:
        value = condition()
        if value:
            return value
        time.sleep(0.05)
    raise AssertionError("gave up waiting for " + what)


class SearchPageTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.TemporaryDirectory()
        folder = cls.folder.name
        cls.register = os.path.join(folder, "REG.FRM")
        subprocess.run([VESKO_DEMO, "3000", cls.register], check=True, stdout=subprocess.DEVNULL)
        with open(cls.register, "ab") as data:
            data.write(article(SCRIPT_TITLE, "Ein Skript als Titel", "Jörg Übel", "ab",
                               " 42", " 7", "O95", "", "Skript"))
        subprocess.run([VESKO, "learn", cls.register], check=True)
        cls.out = open(os.path.join(folder, "serve.out"), "w+")
        env = dict(os.environ, TMPDIR=folder)
        cls.server = subprocess.Popen(
            [VESKO, "serve", cls.register, "--listen", "127.0.0.1:0", "--threads", "4"],
            stdout=cls.out, env=env)

        def started():
            cls.out.seek(0)
            return re.search(r"(http://127\.0\.0\.1:\d+)/ ", cls.out.read())
        cls.base = wait_for(started, "the server's start line").group(1)

        cls.downloads = os.path.join(folder, "downloads")
        os.mkdir(cls.downloads)
        options = webdriver.ChromeOptions()
        options.binary_location = "/usr/bin/chromium"
        for argument in ("--headless=new", "--no-sandbox", "--disable-gpu",
                         "--disable-dev-shm-usage", "--window-size=1200,1000", "--lang=de"):
            options.add_argument(argument)
        options.add_experimental_option("prefs", {
            "download.default_directory": cls.downloads,
            "download.prompt_for_download": False,
        })
        cls.browser = webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)
        cls.browser.set_page_load_timeout(GENEROUS)

    @classmethod
    def tearDownClass(cls):
        cls.browser.quit()
        cls.server.terminate()
        cls.server.wait(timeout=GENEROUS)
        cls.out.close()
        cls.folder.cleanup()

    def vesko_search(self, *options):
        run = subprocess.run([VESKO, "search", self.register, *options],
                             capture_output=True, text=True)
        return run.stdout, run.stderr.splitlines()[0]

    def page_hits(self):
        """The hits as the listing writes them, keywords left out."""
        blocks = []
        for hit in self.browser.find_elements(By.CSS_SELECTOR, "li.hit"):
            lines = [div.text for div in hit.find_elements(By.CSS_SELECTOR, "div")
                     if "keywords" not in (div.get_attribute("class") or "")]
            blocks.append("\n".join(lines) + "\n\n")
        return "".join(blocks)

    def wait_for_status(self):
        return WebDriverWait(self.browser, GENEROUS).until(
            EC.presence_of_element_located((By.ID, "status")))

    def test_a_reader_searches_steps_the_threshold_and_downloads(self):
        browser = self.browser
        browser.get(self.base + "/")
        self.assertIn("Vesko-Register", browser.title)
        browser.find_element(By.NAME, "keyword").send_keys("Übertragung")
        # The dialog's two magazines: Orb and Qu.
        for letter in ("M", "P"):
            box = browser.find_element(By.CSS_SELECTOR, f"input[name=magazines][value={letter}]")
            if box.is_selected():
                box.click()
        browser.find_element(By.CSS_SELECTOR, "input[type=checkbox][name=show-keywords]").click()
        browser.find_element(By.CSS_SELECTOR, "button[type=submit]").click()
        status = self.wait_for_status()
        listing, status_line = self.vesko_search("--keyword", "Übertragung", "--magazines", "OQ",
                                                 "--no-show-keywords")
        self.assertEqual(status.text.strip(), status_line.strip())
        self.assertTrue(listing)
        self.assertEqual(self.page_hits(), listing)

        first_url = browser.current_url
        browser.find_element(By.ID, "lower").click()
        WebDriverWait(browser, GENEROUS).until(EC.url_changes(first_url))
        listing, status_line = self.vesko_search("--keyword", "Übertragung", "--magazines", "OQ",
                                                 "--no-show-keywords", "--threshold", "down")
        self.assertIn("threshold=down", browser.current_url)
        self.assertEqual(self.wait_for_status().text.strip(), status_line.strip())
        self.assertEqual(self.page_hits(), listing)
        browser.save_screenshot(SCREENSHOT)

        browser.find_element(By.ID, "download-bibtex").click()
        target = os.path.join(self.downloads, "treffer.bib")
        wait_for(lambda: os.path.exists(target) and not any(
            name.endswith(".crdownload") for name in os.listdir(self.downloads)), "the download")
        bibtex, _ = self.vesko_search("--keyword", "Übertragung", "--magazines", "OQ",
                                      "--threshold", "down", "--format", "bibtex")
        with open(target, encoding="utf-8") as downloaded:
            self.assertEqual(downloaded.read(), bibtex)

    def test_a_title_holding_a_script_tag_is_shown_as_text(self):
        browser = self.browser
        browser.get(self.base + "/?keyword=Skript")
        self.wait_for_status()
        titles = [e.text for e in browser.find_elements(By.CSS_SELECTOR, "li.hit .title")]
        self.assertIn(SCRIPT_TITLE, titles)
        self.assertTrue(browser.title.startswith("Vesko-Register"), browser.title)
        self.assertEqual(browser.find_elements(By.CSS_SELECTOR, "li.hit script"), [])


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
