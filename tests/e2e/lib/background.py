"""Processes of an end-to-end test besides the program: services and panels
that the test starts, each stopped by its own id at the end."""
import subprocess


class Background:
    def __init__(self):
        self.processes = []

    def start(self, argv):
        process = subprocess.Popen(argv, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.processes.append(process)
        return process

    def stop(self, process=None):
        """Stops `process`, or every one still running, the last started first."""
        for p in [process] if process is not None else list(reversed(self.processes)):
            p.terminate()
            try:
                p.wait(timeout=10)
            except subprocess.TimeoutExpired:
                p.kill()
                p.wait()
            self.processes.remove(p)
