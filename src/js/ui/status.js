// The status line: the page's one channel for progress and failure messages.
import { $ } from './dom.js';

export function status(text) {
  $('status').textContent = text;
}
